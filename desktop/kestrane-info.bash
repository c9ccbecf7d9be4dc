# Bash completion for kestrane-info: its options, then textures (*.pvr in
# any case) and directories; any file after "--".

_kestrane_info() {
    local cur=${COMP_WORDS[COMP_CWORD]} i options_end=0
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && options_end=1
    done
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if [[ $cur == -* ]] && ((!options_end)); then
        compopt +o filenames 2>/dev/null
        COMPREPLY=($(compgen -W $'--json\n--version\n--help\n--' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[pP][vV][rR]' -- "$cur"))
}
complete -F _kestrane_info kestrane-info
