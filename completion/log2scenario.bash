# bash completion for log2scenario: generated from its table of options by generate_completions
# (cmake --build --preset debug --target completions); do not edit.
_log2scenario() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # One name a line: a name with blanks or other characters stays whole, and -o filenames has
    # bash quote it as it is put on the command line.
    local IFS=$'\n'
    # -f=LOG: bash splits the word at the sign (COMP_WORDBREAKS), so the option is the word before it.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $prev in
        -c|--c)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.tml' -- "$cur") $(compgen -f -X '!*.toml' -- "$cur") $(compgen -d -- "$cur"))
            return
            ;;
        -f|--f)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -o|--o|-output-dir|--output-dir)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        -j|--j|-threads|--threads)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == -* || -z $cur ]]; then
        COMPREPLY=($(compgen -W $'-c\n-f\n-o\n--output-dir\n-j\n--threads\n--any-layout\n--check\n--skip-bad-lines\n--json\n-q\n--quiet\n-h\n--help\n--version' -- "$cur"))
    fi
}
complete -F _log2scenario log2scenario
