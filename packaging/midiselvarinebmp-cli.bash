# bash completion for midiselvarinebmp-cli: its commands, each command's options as its own
# --help lists them (so that they never drift apart), folders where an option takes a folder,
# and the songs, pictures or folders a command takes.

_midiselvarinebmp_cli_commands()
{
    "$1" --help 2>/dev/null | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p'
}

_midiselvarinebmp_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command comes first; options and files follow it.
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --help-all --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_midiselvarinebmp_cli_commands "$1") help" -- "$cur"))
        fi
        return
    fi
    local command=${words[1]}
    if [[ $command == help ]]; then
        ((cword == 2)) &&
            COMPREPLY=($(compgen -W "$(_midiselvarinebmp_cli_commands "$1")" -- "$cur"))
        return
    fi

    # relink's --from and --to are keyboard paths, not folders of this computer.
    [[ $command == relink && ($prev == --from || $prev == --to) ]] && return
    case $prev in
        --pictures | --midi | --backup | --to | --stick-root)
            _filedir -d
            return
            ;;
        --default-picture)
            _filedir '@(bmp|BMP)'
            return
            ;;
        --drive)
            COMPREPLY=($(compgen -W 'C E I J K' -- "${cur^^}"))
            return
            ;;
        --command | --resolution)
            return
            ;;
    esac
    $split && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1" "$command --help")' -- "$cur"))
        return
    fi
    case $command in
        command) _filedir '@(bmp|BMP)' ;;
        inspect | edit) _filedir '@(mid|MID)' ;;
        fit) _filedir ;;
        check | kit | relink) _filedir -d ;;
    esac
} &&
    complete -F _midiselvarinebmp_cli midiselvarinebmp-cli
