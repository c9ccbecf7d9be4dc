# Bash completion for kestrane-encode: its options, the words each of
# --layout, --pixel, --palette-encoding and --effort takes, textures (*.pvr
# in any case) after --like, palettes (*.pvp, *.pal, *.gpl) after
# --palette-in, any file after --palette-out, pictures (*.png, *.tga and
# *.bmp in any case) and directories for the image and after --mip-image,
# and any file for the output texture.

# Folders and the pictures kestrane-encode reads.
_kestrane_encode_pictures() {
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[pP][nN][gG]' -- "$cur")
                $(compgen -f -X '!*.[tT][gG][aA]' -- "$cur") $(compgen -f -X '!*.[bB][mM][pP]' -- "$cur"))
}

_kestrane_encode() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local i word files=0 options_end=0
    local valued='@(--layout|--pixel|--gbix|--like|--palette-out|--palette-encoding|--effort|--palette-in|--bank|--mip-image|-o|--output)'
    COMPREPLY=()
    # How many of the words before this one are file names (image, output).
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options_end)) || [[ $word != -* || $word == - ]]; then
            # shellcheck disable=SC2053 # $valued is a pattern
            [[ ${COMP_WORDS[i-1]} == $valued ]] && ((!options_end)) || ((files++))
        elif [[ $word == -- ]]; then
            options_end=1
        fi
    done
    compopt -o filenames 2>/dev/null
    local IFS=$'\n' words=
    if ((!options_end)); then
        case $prev in
        --layout) words=$'twiddled\nvq\nsmall-vq\nlinear' ;;
        --pixel) words=$'1555\n565\n4444\nyuv422\nindex4\nindex8' ;;
        --palette-encoding) words=$'1555\n565\n4444\n8888' ;;
        --effort) words=$'fast\nnormal\nmax' ;;
        --gbix|--bank) return ;;  # a number
        --palette-in)
            COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@([pP][vV][pP]|[pP][aA][lL]|[gG][pP][lL])' -- "$cur"))
            return ;;
        --mip-image) _kestrane_encode_pictures; return ;;
        --like) COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[pP][vV][rR]' -- "$cur")); return ;;
        --palette-out|-o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        esac
        if [[ -n $words ]]; then
            compopt +o filenames 2>/dev/null
            COMPREPLY=($(compgen -W "$words" -- "$cur"))
            return
        fi
        if [[ $cur == -* ]]; then
            compopt +o filenames 2>/dev/null
            COMPREPLY=($(compgen -W $'--layout\n--pixel\n--mips\n--gbix\n--like\n--keep-mips\n--mip-image\n--palette-in\n--bank\n--palette-out\n--palette-encoding\n--dither\n--effort\n--match-key\n--sync\n-o\n--output\n-n\n--no-clobber\n--version\n-h\n--help\n--' -- "$cur"))
            return
        fi
    fi
    if ((files >= 1)); then
        COMPREPLY=($(compgen -f -- "$cur"))  # the output texture
        return
    fi
    _kestrane_encode_pictures
}
complete -F _kestrane_encode kestrane-encode
