# bash completion for issue-mirror: its options, the values some of them
# take, and directories for the destination.

_issue_mirror() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="-after -all-fields -attachments -before -comments -database -dry-run -events -gitlab-url -group -help -history -html -jobs -labels -links -merge-requests -n -offline -open-only -p -project -rate -restore -retries -search -sweep -token -token-file -version"
  local i word name value_of=

  # Follow the command line as the program reads it: an option with a value
  # (text, or the number of -jobs, -n, -rate or -retries) takes the
  # next word, whatever it looks like; options end at "--" or at the first
  # other word, the destination, after which nothing more is read.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -- ]]; then
      options=
      break
    elif [[ $word == -?* ]]; then
      name=${word#-}
      name=${name#-}
      if [[ ${COMP_WORDS[i + 1]} == = ]]; then
        ((i += 2)) # -name=value, split at "=" by readline
        continue
      fi
      case $name in
        after | before | gitlab-url | group | jobs | n | p | project | rate | retries | search | token | token-file)
          if ((i + 1 == COMP_CWORD)); then
            value_of=$name
          fi
          ((i++))
          ;;
      esac
    else
      return 0
    fi
  done

  if [[ $value_of == gitlab-url ]]; then
    mapfile -t COMPREPLY < <(compgen -W "https://gitlab.com" -- "$cur")
  elif [[ $value_of == retries ]]; then
    mapfile -t COMPREPLY < <(compgen -W "0 3 5 10" -- "$cur")
  elif [[ $value_of == jobs ]]; then
    mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$cur")
  elif [[ $value_of == rate ]]; then
    mapfile -t COMPREPLY < <(compgen -W "300 600 1000 2000" -- "$cur")
  elif [[ $value_of == token-file ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  elif [[ -n $value_of ]]; then
    COMPREPLY=()
  elif [[ -n $options && $cur == -* ]]; then
    [[ $cur == --* ]] && options=$(printf -- '-%s ' $options)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}
complete -F _issue_mirror issue-mirror
