# shellcheck shell=bash
# Shared by run.sh and test.sh (sourced, not run); the variables it sets are theirs.
# shellcheck disable=SC2034

# The display for every headless process: with DISPLAY unset, JUCE falls back to ":0.0" and
# would attach to any X server another job runs there. No server can listen on a socket
# below /dev/null, so Xlib finds none and JUCE runs headless. Processes that need a display
# (the editor tests) start a private one of their own.
brindle_no_display="/dev/null/no-x-server:0"

# continue_as_invoking_user FOLDER...
# Packages need root, nothing else does. Run through sudo, a script installs its packages as
# root, then calls this: when the user who called sudo can write every FOLDER that exists,
# the script starts again as that user, so the build folders, ~/.vst3 and the demo files
# are theirs. Otherwise it carries on as root and sets invoking_owner to that user, so what
# it installs in their home can be handed to them. invoking_home is the home to install into.
continue_as_invoking_user() {
    invoking_home="$HOME"
    invoking_owner=""

    if [ "$(id -u)" -ne 0 ] || [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
        return 0
    fi

    invoking_home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
    local folder unwritable=()

    for folder in "$@"; do
        if [ -e "$folder" ] && ! runuser -u "$SUDO_USER" -- test -w "$folder"; then
            unwritable+=("$folder")
        fi
    done

    if [ "${#unwritable[@]}" -eq 0 ]; then
        echo "Packages are in place; carrying on as $SUDO_USER"
        exec runuser -u "$SUDO_USER" -- env HOME="$invoking_home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" "$0"
    fi

    echo "$SUDO_USER cannot write ${unwritable[*]}; carrying on as root"
    invoking_owner="$SUDO_USER"
}
