# bash completion for vboard: its commands, each command's options, preset
# names after --preset, and files and directories elsewhere.
_vboard() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "presets init show run inspect image plan help --help --version" -- "$cur"))
        return
    fi
    if [ "$prev" = --preset ]; then
        COMPREPLY=($(compgen -W "$(vboard presets 2>/dev/null | awk '{print $1}')" -- "$cur"))
        return
    fi
    local options
    case $command in
        init) options="--preset --flash-from --acpi-from" ;;
        show) options="--json" ;;
        inspect) options="--board --json --svg" ;;
        image) options="--id --revision --date --size --rom-size --record-version --utility-version --changed-blocks --bios-only" ;;
        plan) options="--json --program --svg" ;;
        help) COMPREPLY=($(compgen -W "presets init show run inspect image plan" -- "$cur")); return ;;
        *) options="" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _vboard vboard
