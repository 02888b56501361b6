// The bash completion script, made from the commands' declarations.
#include <string>

#include "commands.h"

namespace {
// The part every command shares. Each command's branch sets: options (every
// option), valued (those that take a value, blank-framed), args (the
// arguments' names), repeats (1 when the last takes more words), and for
// the word before the cursor, words to offer, files=1, or nothing.
const char* const kHead =
    R"(# bash completion for lumtool, made by 'lumtool --completion bash' from the
# commands' own declarations.
_lumtool_add() {
  local w
  while IFS= read -r w; do COMPREPLY+=("$w"); done < <(compgen "$@")
}
# The files an argument's name asks for: FILE.lum, OUT.gif|OUT.mp4 (those
# extensions, and folders), OUTDIR (folders) or any file.
_lumtool_files() {
  local name=$1 cur=$2 alt
  compopt -o filenames 2>/dev/null
  case $name in
    *DIR) _lumtool_add -d -- "$cur"; return ;;
    *.*)
      local IFS='|'
      for alt in $name; do _lumtool_add -f -X "!*.${alt##*.}" -- "$cur"; done
      _lumtool_add -d -- "$cur"
      ;;
    *) _lumtool_add -f -- "$cur" ;;
  esac
}
_lumtool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options= valued= words= files=0 repeats=0 ends=0 n=0 i w
  local -a args=()
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    _lumtool_add -W '%COMMANDS% -h --help --version --completion' -- "$cur"
    return
  fi
  for ((i = 2; i < COMP_CWORD; i++)); do
    [ "${COMP_WORDS[i]}" = -- ] && ends=1
  done
  case ${COMP_WORDS[1]} in
    --completion)
      [ "$COMP_CWORD" -eq 2 ] && _lumtool_add -W bash -- "$cur"
      return
      ;;
)";

// The shared end of every branch. When no "--" came before the cursor and the previous word is an
// option that takes a value, it offers that option's words or files and stops. When the current
// word begins with '-', it offers the command's options instead. Otherwise it counts which
// argument the cursor stands on and offers the files that argument's name asks for.
const char* const kTail = R"(    *) return ;;
  esac
  if [ $ends = 0 ] && [[ $valued == *" $prev "* ]]; then
    if [ -n "$words" ]; then
      _lumtool_add -W "$words" -- "$cur"
    elif [ $files = 1 ]; then
      compopt -o filenames 2>/dev/null
      _lumtool_add -f -- "$cur"
    fi
    return
  fi
  if [ $ends = 0 ] && [[ $cur == -* ]]; then
    _lumtool_add -W "$options" -- "$cur"
    return
  fi
  # Which argument the word is: options and their values do not count.
  ends=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [ $ends = 1 ]; then
      n=$((n + 1))
    elif [ "$w" = -- ]; then
      ends=1
    elif [[ $valued == *" $w "* ]]; then
      i=$((i + 1))
    elif [[ $w != -?* ]]; then
      n=$((n + 1))
    fi
  done
  if [ $n -ge ${#args[@]} ]; then
    [ $repeats = 1 ] || return
    n=$((${#args[@]} - 1))
  fi
  _lumtool_files "${args[n]}" "$cur"
}
complete -F _lumtool lumtool
)";

// Single quotes make bash read a list such as 'bmp jpg png' as one word, so words= and options=
// each take the whole list.
std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}
}  // namespace

// Builds one case branch per command between kHead and kTail. Each branch only assigns the
// variables that kTail reads.
std::string BashCompletion() {
  std::string commands, branches;
  for (const Command& c : AllCommands()) {
    commands += (commands.empty() ? "" : " ") + std::string(c.name);
    // Made with describeOnly, so the command's Parse() returns false at once: run only records its
    // declarations and does none of its job.
    CommandLine line(c.name, {}, true);
    c.run(line);
    // valued starts with a blank and gets a blank after each name. For names -t and --tilt it
    // reads " -t --tilt ", so the script's match on " $prev " cannot hit part of a longer name.
    std::string options, valued = " ", cases;
    for (const CommandLine::OptionInfo& o : line.Options()) {
      std::string names;
      for (const std::string& name : o.names) {
        options += (options.empty() ? "" : " ") + name;
        if (o.takesValue) valued += name + " ";
        names += (names.empty() ? "" : "|") + name;
      }
      // Flags get no case arm, because the script only looks at $prev for options that take a
      // value.
      if (!o.takesValue) continue;
      // An option with neither words nor files gets ":", bash's no-op, so its arm is valid and
      // offers nothing. Names are joined with '|' into one case pattern such as "-t|--tilt)".
      cases += "        " + names + ") " +
               (!o.offers.empty() ? "words=" + Quoted(o.offers)
                : o.offersFiles   ? std::string("files=1")
                                  : std::string(":")) +
               " ;;\n";
    }
    std::string args;
    // Each name goes into a bash array with a leading blank, so the line reads "args=( 'FILE.lum'
    // 'OUT.tif' )".
    for (const std::string& a : line.ArgumentNames()) args += " " + Quoted(a);
    branches += "    " + std::string(c.name) + ")\n      options=" + Quoted(options) +
                "\n      valued=" + Quoted(valued) + "\n      args=(" + args + " )\n" +
                (line.LastArgumentRepeats() ? "      repeats=1\n" : "") +
                (cases.empty() ? "" : "      case $prev in\n" + cases + "      esac\n") +
                "      ;;\n";
  }
  std::string head = kHead;
  // "%COMMANDS%" is 10 characters long. It is replaced by the command names joined with blanks,
  // which the first word after lumtool is completed from.
  head.replace(head.find("%COMMANDS%"), 10, commands);
  return head + branches + kTail;
}
