# bash completion for log2scenario: the options, a log after -f, a TOML file after -c.
_log2scenario() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -f|--f)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -c|--c)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.tml' -- "$cur") $(compgen -f -X '!*.toml' -- "$cur") $(compgen -d -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* || -z $cur ]]; then
        COMPREPLY=($(compgen -W '-f -c -h --version' -- "$cur"))
    fi
}
complete -F _log2scenario log2scenario
