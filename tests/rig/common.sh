# What the rig's own tests share (sourced by their scripts): how they end what
# they started, so that no pcscd or card outlives a test that failed.
#
#   end_pcscds_under BASE        ends every pcscd whose command line names a folder below BASE
#   end_card_and_rig DIR SCRATCH ends $card_pid if set, stops the rig in DIR, removes SCRATCH

# Whatever rig a faulty script started below BASE goes too, wherever its pid went.
end_pcscds_under() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(cat "$proc/comm" 2>/dev/null)" = pcscd ] || continue
    tr '\0' ' ' < "$proc/cmdline" 2>/dev/null | grep -qF "$1/" && kill "${proc#/proc/}" 2>/dev/null
  done
  true
}

end_card_and_rig() {
  [ -n "$card_pid" ] && kill "$card_pid" 2>/dev/null
  "$rig" stop --dir "$1" >/dev/null 2>&1 || true
  rm -rf "$2"
}
