# Bash completion for kestrane-convert: its options, a directory or file
# after -o, nothing after -j, png or bmp after --format, palettes after
# --palette, a level after --mip, the levels after --png-level, textures
# (*.pvr in any case) and directories for the inputs (any file after
# --scan), and any file for the output of the one-texture and the
# --thumbnail forms.

_kestrane_convert() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local i word files=0 dir_given=0 options_end=0 scan=0
    COMPREPLY=()
    # What the words before this one make: texture names, an -o, a "--".
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options_end)) || [[ $word != -* || $word == - ]]; then
            [[ ${COMP_WORDS[i-1]} == @(-o|--output|-j|--jobs|--format|--palette|--bank|--thumbnail|--mip|--png-level) ]] &&
                ((!options_end)) || ((files++))
        elif [[ $word == -- ]]; then
            options_end=1
        elif [[ $word == @(-o|--output|-r|--recursive) ]]; then
            dir_given=1
        elif [[ $word == --scan ]]; then
            scan=1
        fi
    done
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if ((!options_end)); then
        case $prev in
        # A folder, or with one texture the file to write.
        -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --format) compopt +o filenames 2>/dev/null
                  COMPREPLY=($(compgen -W $'png\nbmp' -- "$cur")); return ;;
        --palette) COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[pP][vV][pP]' -- "$cur")
                              $(compgen -f -X '!*.[pP][aA][lL]' -- "$cur")
                              $(compgen -f -X '!*.[gG][pP][lL]' -- "$cur"))
                   return ;;
        --png-level) compopt +o filenames 2>/dev/null
                     COMPREPLY=($(compgen -W "$(seq 1 12)" -- "$cur")); return ;;
        --bank|--thumbnail|--mip) return ;;  # a number
        esac
    fi
    [[ $prev == @(-j|--jobs) ]] && ((!options_end)) && return  # a thread count
    if [[ $cur == -* ]] && ((!options_end)); then
        compopt +o filenames 2>/dev/null
        COMPREPLY=($(compgen -W $'--opaque\n-o\n--output\n-r\n--recursive\n-j\n--jobs\n-n\n--no-clobber\n--scan\n--extract\n--list\n--json\n--mip\n--all-mips\n--strict\n-q\n--quiet\n-v\n--verbose\n--sync\n--format\n--palette\n--bank\n--png-level\n--thumbnail\n--version\n-h\n--help\n--' -- "$cur"))
        return
    fi
    if ((scan)); then
        COMPREPLY=($(compgen -f -- "$cur"))  # any file may hold textures
        return
    fi
    if ((files == 1 && !dir_given)); then
        COMPREPLY=($(compgen -f -- "$cur"))  # the output file
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[pP][vV][rR]' -- "$cur"))
}
complete -F _kestrane_convert kestrane-convert
