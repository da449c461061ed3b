# shellcheck shell=bash
# Sourced by the scripts that take pinned packages from the npm registry
# (scripts/fetch_engines, scripts/ui_node); the sourcing script defines log and die.

# pack PKG INTEGRITY DIR: npm-packs PKG into DIR without running its scripts,
# checks the tarball against INTEGRITY (the registry's sha512), prints its path.
pack() {
    local pkg="$1" want="$2" dir="$3" name tarball got
    log "packing $pkg"
    name="$(cd "$dir" && npm pack --silent --ignore-scripts "$pkg" | tail -n 1)"
    tarball="$dir/$name"
    [[ -f "$tarball" ]] || die "npm pack $pkg produced no tarball"
    got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w 0)"
    [[ "$got" == "$want" ]] || die "$pkg integrity mismatch: expected $want, got $got"
    log "$pkg integrity ok"
    printf '%s\n' "$tarball"
}
