# Shared by the bench scripts; source it.

# Installs the Debian packages that provide the named commands when they are missing.
bench_need() {
  local command package missing=()
  for command in "$@"; do
    command -v "$command" >/dev/null && continue
    case $command in
      hyperfine) package=hyperfine ;;
      jq) package=jq ;;
      wrk) package=wrk ;;
      *) package=$command ;;
    esac
    missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) != 0 ]]; then
    echo "missing: ${missing[*]} (apt-get install -y ${missing[*]})" >&2
    return 1
  fi
  apt-get install -y "${missing[@]}" >/dev/null
}
