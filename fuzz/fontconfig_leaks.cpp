// fontconfig, under the toolkit's fonts, keeps blocks that LeakSanitizer takes
// for leaks; they are not the tool's. Linked into every target that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
