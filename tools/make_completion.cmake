# Writes OUT, the bash completion of brevane, from the options the built
# PROGRAM lists with --help (one source for the options, as the manual page).
# Run as: cmake -DPROGRAM=... -DOUT=... -P tools/make_completion.cmake
#
# Long options are every "--name" of the text ("--name=" when it takes a
# value); short ones every "-x" that begins an option line or follows ", ".
# Options whose value is a separate word ("-o NAME", "--threads N") are
# completed with file names for the output and with nothing otherwise.
cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()

string(REGEX MATCHALL "--[a-z][a-z-]*=?" found "${help}")
set(long "")
set(valued "")
foreach(option IN LISTS found)
  if(option MATCHES "^(.*)=$")
    list(APPEND valued "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(option IN LISTS found)
  string(REGEX REPLACE "=$" "" name "${option}")
  if(name IN_LIST valued)
    set(name "${name}=")
  endif()
  list(APPEND long "${name}")
endforeach()
list(REMOVE_DUPLICATES long)
list(REMOVE_DUPLICATES valued)

set(short "")
string(REGEX MATCHALL "(\n |, )-?-[a-zA-Z]( [A-Z]+)?" found "${help}")
foreach(option IN LISTS found)
  if(option MATCHES "(^|[^-])-([a-zA-Z])( [A-Z]+)?$")
    set(letter "${CMAKE_MATCH_2}")
    list(APPEND short "-${letter}")
    if(option MATCHES " [A-Z]+$")
      list(APPEND valued "-${letter}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES short)
if(NOT "--help" IN_LIST long OR NOT "--output=" IN_LIST long OR NOT "-o" IN_LIST short)
  message(FATAL_ERROR "${PROGRAM} --help: the options were not found (long: ${long}; short: ${short})")
endif()

list(JOIN long " " long_words)
list(JOIN short " " short_words)
# The options that take their value as the next word, as a case pattern
# (with their "=" forms, which bash splits off as words of their own).
set(value_names "")
foreach(name IN LISTS valued)
  if(name MATCHES "^--output$|^-o$")
  elseif(name MATCHES "^--")
    list(APPEND value_names "${name}" "${name}=")
  else()
    list(APPEND value_names "${name}")
  endif()
endforeach()
list(JOIN value_names "|" value_pattern)

file(WRITE "${OUT}" "\
# bash completion for brevane -*- shell-script -*-
# Made by tools/make_completion.cmake from `brevane --help`; do not edit.

_brevane() {
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=
    (( COMP_CWORD > 0 )) && prev=\${COMP_WORDS[COMP_CWORD-1]}
    # \"--output=NAME\" comes as three words when \"=\" breaks words.
    if [[ \$cur == = ]]; then
        prev=\$prev=
        cur=
    elif [[ \$prev == = ]] && (( COMP_CWORD > 1 )); then
        prev=\${COMP_WORDS[COMP_CWORD-2]}=
    fi
    local IFS=\$'\\n'
    COMPREPLY=()
    case \$prev in
        -o|--output|--output=)
            compopt -o filenames 2>/dev/null
            COMPREPLY=(\$(compgen -f -- \"\$cur\"))
            return ;;
        ${value_pattern})
            return ;;
    esac
    case \$cur in
        --output=*)
            compopt -o filenames 2>/dev/null
            COMPREPLY=(\$(compgen -f -P --output= -- \"\${cur#--output=}\"))
            return ;;
        --*=*)
            return ;;
        --*)
            COMPREPLY=(\$(IFS=' ' compgen -W \"${long_words}\" -- \"\$cur\"))
            [[ \${#COMPREPLY[@]} -eq 1 && \${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            return ;;
        -*)
            COMPREPLY=(\$(IFS=' ' compgen -W \"${short_words} ${long_words}\" -- \"\$cur\"))
            return ;;
    esac
    compopt -o filenames 2>/dev/null
    COMPREPLY=(\$(compgen -f -- \"\$cur\"))
}
complete -F _brevane brevane
")
