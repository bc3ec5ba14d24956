#include "shell/panel_file.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "shell/trusted_file.h"

namespace {

// The tool's own panel is a few kilobytes and eight levels deep.
constexpr qint64 kMaxPanelBytes = 256 * 1024;
constexpr int kMaxDepth = 40;

// Each element a panel may hold, with the elements allowed inside it.
bool ElementAllowed(const QString& parent, const QString& name) {
  static const QSet<QString> kValues = {
      "string",    "number",    "bool",         "enum",       "set",        "cstring",
      "double",    "size",      "width",        "height",     "rect",       "x",
      "y",         "point",     "sizepolicy",   "horstretch", "verstretch", "font",
      "family",    "pointsize", "weight",       "italic",     "bold",       "underline",
      "strikeout", "kerning",   "antialiasing", "palette",    "active",     "inactive",
      "disabled",  "colorrole", "brush",        "color",      "red",        "green",
      "blue"};
  if (parent.isEmpty()) return name == "ui";
  if (parent == "ui") {
    static const QSet<QString> kTop = {"class",    "widget",    "layoutdefault",
                                       "tabstops", "resources", "connections",
                                       "author",   "comment",   "exportmacro"};
    return kTop.contains(name);
  }
  if (parent == "widget")
    return name == "property" || name == "layout" || name == "widget" || name == "zorder";
  if (parent == "layout") return name == "property" || name == "item";
  if (parent == "item") return name == "widget" || name == "layout" || name == "spacer";
  if (parent == "spacer") return name == "property";
  if (parent == "tabstops") return name == "tabstop";
  if (parent == "property" || kValues.contains(parent)) return kValues.contains(name);
  // Everything else holds text only; resources and connections hold nothing.
  return false;
}

bool WidgetClassAllowed(const QString& element, const QString& className) {
  if (element == "widget") {
    static const QSet<QString> kWidgets = {"QWidget", "QLabel", "QFrame", "QSpinBox",
                                           "QPushButton"};
    return kWidgets.contains(className);
  }
  if (element == "layout") {
    static const QSet<QString> kLayouts = {"QVBoxLayout", "QHBoxLayout", "QGridLayout",
                                           "QFormLayout"};
    return kLayouts.contains(className);
  }
  return true;
}

// Properties of looks, texts and layout. Left out on purpose: anything that
// loads a file (pixmap, icon, source, window icon), tool tips and the like
// (rich text, which can load images), and what changes what a button does
// (shortcut, autoRepeat, checkable, default) or hides a control.
bool PropertyAllowed(const QString& name, bool dynamic) {
  if (dynamic) return name == "controlNumber" || name == "callback" || name == "closeControl";
  static const QSet<QString> kLooks = {
      "geometry", "minimumSize", "maximumSize", "sizePolicy", "baseSize", "sizeIncrement", "font",
      "palette", "styleSheet", "text", "windowTitle", "accessibleName", "accessibleDescription",
      "alignment", "margin", "indent", "frameShape", "frameShadow", "lineWidth", "midLineWidth",
      "wordWrap", "textFormat", "buddy", "buttonSymbols", "correctionMode", "minimum", "maximum",
      "prefix", "suffix", "flat", "focusPolicy", "layoutDirection",
      // layouts and spacers
      "spacing", "leftMargin", "topMargin", "rightMargin", "bottomMargin", "horizontalSpacing",
      "verticalSpacing", "sizeConstraint", "stretch", "rowStretch", "columnStretch",
      "rowMinimumHeight", "columnMinimumWidth", "fieldGrowthPolicy", "labelAlignment",
      "formAlignment", "rowWrapPolicy", "orientation", "sizeType", "sizeHint"};
  return kLooks.contains(name);
}

// A style sheet may colour and size, but not fetch an image (url()) or set
// properties behind the file's back (qproperty-); escapes could hide either.
bool StyleSheetAllowed(const QString& sheet) {
  return !sheet.contains(QLatin1String("url"), Qt::CaseInsensitive) &&
         !sheet.contains(QLatin1String("qproperty"), Qt::CaseInsensitive) &&
         !sheet.contains(QLatin1Char('\\'));
}

// The amount entry's range is part of what the card is sent.
bool RangeAllowed(const QString& number) {
  bool ok = false;
  const qlonglong value = number.trimmed().toLongLong(&ok);
  return ok && value >= 0 && value <= 16777215;
}

}  // namespace

bool ReadTrustedPanelFile(const QString& path, QByteArray* bytes) {
  bytes->clear();
#ifdef _WIN32
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPanelBytes) return false;
  *bytes = file.read(kMaxPanelBytes + 1);
  return bytes->size() <= kMaxPanelBytes;
#else
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  const char* reason = nullptr;
  const int fd = OpenTrustedFile(name.constData(), &info, &reason);
  if (fd < 0) return false;
  bool ok = info.st_size <= kMaxPanelBytes;
  if (ok) {
    char chunk[8192];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 || bytes->size() + n > kMaxPanelBytes) {
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes->append(chunk, static_cast<int>(n));
    }
  }
  close(fd);
  if (!ok) bytes->clear();
  return ok;
#endif
}

bool PanelFileHoldsOnlyLooks(const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  std::vector<QString> open;  // the elements we are in, outermost first
  QString property;           // the property being read, if any
  QString text;               // the text of the innermost element
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartDocument:
      case QXmlStreamReader::EndDocument:
      case QXmlStreamReader::Comment:
        break;
      case QXmlStreamReader::Characters:
        text += xml.text();
        break;
      case QXmlStreamReader::StartElement: {
        const QString name = xml.name().toString();
        const QString parent = open.empty() ? QString() : open.back();
        if (static_cast<int>(open.size()) >= kMaxDepth || !ElementAllowed(parent, name)) {
          return false;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        if (!WidgetClassAllowed(name, attributes.value(QLatin1String("class")).toString())) {
          return false;
        }
        if (name == "property") {
          property = attributes.value(QLatin1String("name")).toString();
          const bool dynamic = attributes.value(QLatin1String("stdset")) == QLatin1String("0");
          if (!PropertyAllowed(property, dynamic)) return false;
        }
        open.push_back(name);
        text.clear();
        break;
      }
      case QXmlStreamReader::EndElement: {
        const QString name = open.back();
        if (property == "styleSheet" && name == "string" && !StyleSheetAllowed(text)) return false;
        if ((property == "minimum" || property == "maximum") && name == "number" &&
            !RangeAllowed(text)) {
          return false;
        }
        if (name == "property") property.clear();
        open.pop_back();
        text.clear();
        break;
      }
      default:
        // A document type (and with it entities), entity references,
        // processing instructions: none belongs in a panel.
        return false;
    }
  }
  return !xml.hasError() && open.empty();
}
