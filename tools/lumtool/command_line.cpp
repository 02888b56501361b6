/*
 * Wraps CLI11 so that each lumtool command declares its arguments and options, parses them and
 * prints its own help, usage line and refusals. AddValue registers an option whose string value
 * must pass a check before a store callback runs; a failed check records a refusal in Impl for
 * Parse. Parse handles help itself, runs CLI11, and turns each CLI11 exception into one message
 * through Refuse, which always adds the usage line and yields status 2. Help, UsageLine and
 * Options all build on Declared and Term, so they list the same options in the same order.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/datafile/calibration.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/stereo_picture.h"
#include "core/platform/text_encoding.h"
#include "core/viewer/stereo_pair.h"
#include "output_options.h"

namespace {
constexpr size_t kHelpWidth = 79;    // columns of the help text
constexpr size_t kUsageWidth = 100;  // a longer usage line says "[options]"
constexpr size_t kWidestTerm = 24;   // an option's column; a longer term gets a line of its own

// The words of text laid out in lines of at most width columns, the first
// after first columns already used, the others indented by indent.
std::string Wrap(const std::string& text, size_t first, size_t indent, size_t width) {
  std::string out;
  size_t column = first;
  size_t pos = 0;
  bool lineEmpty = true;
  while (pos < text.size()) {
    // A missing space gives npos, clamped to the end; runs of spaces give empty words, which are
    // skipped.
    const size_t end = std::min(text.find(' ', pos), text.size());
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    // A word wraps only when the line already holds one, so a word wider than the line is still
    // placed whole. Example: first 10, indent 2, width 12 and "a bb ccc" place "a"; "bb" would
    // reach column 14, so it opens a new line, giving "a\n  bb ccc".
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out;
}

// refusal with "{}" replaced by the text given, its control characters
// escaped (the text reaches a terminal).
std::string Fill(const std::string& refusal, const std::string& text) {
  // Only the first "{}" is replaced; a refusal without one is returned unchanged.
  const size_t at = refusal.find("{}");
  if (at == std::string::npos) return refusal;
  return refusal.substr(0, at) + EscapeControls(text) + refusal.substr(at + 2);
}

bool ReadTilt(const std::string& text, int& tilt) {
  // Accepts a whole number from 0 to 359 only if TiltSlotOf maps it to a slot, so in-range numbers
  // without a slot are refused.
  return WholeNumber<int>(0, 359)(text, tilt) && TiltSlotOf(tilt) >= 0;
}
}  // namespace

Reader<double> DecimalNumber(double low, double high) {
  // The text must parse completely: empty text, trailing characters such as "3x", infinities, NaN
  // and values outside low to high all fail.
  return [low, high](const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value) &&
           value >= low && value <= high;
  };
}

bool ParseOffset(const std::string& text, int64_t& out) {
  // At most 18 digits keeps the value below 10^18, within int64_t, so stoll cannot overflow;
  // signs, spaces and empty text are refused.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoll(text);
  return true;
}

struct CommandLine::Impl {
  // The app's description is left empty; the about text is kept separately and printed by Help.
  explicit Impl(const std::string& name) : app("", name) {}
  CLI::App app;
  std::string about, notes;
  std::vector<CLI::Option*> arguments;
  // What the completion offers for an option's value.
  std::map<const CLI::Option*, OptionInfo> offers;
  // The refusal of the value refused last, as the parse stopped on it.
  std::string refusal;
};

CommandLine::CommandLine(std::string name, Args args, bool describeOnly)
    : m_strName(std::move(name)),
      m_args(std::move(args)),
      m_bDescribeOnly(describeOnly),
      m_impl(std::make_unique<Impl>(m_strName)) {
  // Replaces CLI11's default help flag with this description; Declared lists it last.
  m_impl->app.set_help_flag("-h,--help", "print this help and exit");
}

CommandLine::~CommandLine() = default;

void CommandLine::About(std::string text) {
  m_impl->about = std::move(text);
}

void CommandLine::Notes(std::string text) {
  m_impl->notes = std::move(text);
}

void CommandLine::Argument(const std::string& name, std::string& into) {
  m_argumentNames.push_back(name);
  // Positionals get the internal names ARG1, ARG2 ... in declaration order; the shown names are
  // kept in m_argumentNames for the usage line.
  m_impl->arguments.push_back(
      m_impl->app.add_option("ARG" + std::to_string(m_argumentNames.size()), into)->required());
}

void CommandLine::Arguments(const std::string& name, std::vector<std::string>& into) {
  m_argumentNames.push_back(name);
  // Sets m_bRepeats and is otherwise declared like Argument.
  m_bRepeats = true;
  m_impl->arguments.push_back(
      m_impl->app.add_option("ARG" + std::to_string(m_argumentNames.size()), into)->required());
}

CommandLine::OptionRef CommandLine::Flag(const std::string& name, bool& into,
                                         const std::string& help) {
  // disable_flag_override makes "--flag=value" a parse error, which Parse reports as taking no
  // value.
  CLI::Option* option = m_impl->app.add_flag(name, into, help)->disable_flag_override();
  return OptionRef(*this, option);
}

CommandLine::OptionRef CommandLine::AddValue(const std::string& name, const std::string& valueName,
                                             const std::string& help, const std::string& refusal,
                                             std::function<bool(const std::string&)> check,
                                             std::function<void(const std::string&)> store,
                                             const std::string& shown) {
  // The validator captures this reference; Impl lives in m_impl, so it stays valid as long as this
  // CommandLine.
  Impl& impl = *m_impl;
  // The value arrives as a string; store converts and saves it only after the validator below has
  // passed it.
  CLI::Option* option = impl.app.add_option_function<std::string>(name, std::move(store), help);
  option->type_name(valueName);
  // A repeated option keeps its last value.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  option->check(CLI::Validator(
      [&impl, check = std::move(check), refusal](std::string& text) {
        if (check(text)) return std::string();
        impl.refusal = Fill(refusal, text);
        return impl.refusal;
      },
      "", ""));
  // An empty shown leaves the default string unset, so no "(default ...)" appears in the help.
  if (!shown.empty()) option->default_str(shown);
  return OptionRef(*this, option);
}

CommandLine::OptionRef CommandLine::Text(const std::string& name, std::string& into,
                                         const std::string& valueName, const std::string& help) {
  CLI::Option* option = m_impl->app.add_option(name, into, help);
  option->type_name(valueName);
  // Unlike AddValue there is no check: any text is stored, and the last repeat wins.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  return OptionRef(*this, option);
}

CommandLine::OptionRef CommandLine::Offset(int64_t& offset) {
  return Value<int64_t>("--offset", offset, "N", ParseOffset,
                        "read the data starting at byte N (a self-extracting file's marker "
                        "offset + 16); without it a self-extracting file is found by its marker",
                        "--offset takes a whole number of bytes, 0 or more");
}

CommandLine::OptionRef CommandLine::Tilt(int& tilt, const std::string& help) {
  // Offer only feeds completion; the accepted values come from ReadTilt.
  return Value<int>("--tilt", tilt, "T", ReadTilt, help, "--tilt is one of 0, 25, 35, 45, 55")
      .Offer("0 25 35 45 55");
}

CommandLine::OptionRef CommandLine::StereoModeOption(const std::string& name,
                                                     std::optional<StereoMode>& mode) {
  const Reader<std::optional<StereoMode>> read = [](const std::string& text,
                                                    std::optional<StereoMode>& value) {
    // value is written only on success, so a refused text leaves mode as it was.
    StereoMode parsed = StereoMode::Anaglyph;
    if (!ParseStereoMode(text, parsed)) return false;
    value = parsed;
    return true;
  };
  return Value<std::optional<StereoMode>>(
             name, mode, "M", read,
             "anaglyph: red-cyan, for glasses with red on the left (least-squares colours); "
             "grey: the same in grey; parallel: the two images side by side, the left eye's on "
             "the left; cross: side by side for cross-eyed viewing, the right eye's on the left. "
             "Side by side is twice the image's width",
             name + " is anaglyph, grey, parallel or cross")
      .Offer("anaglyph grey parallel cross");
}

CommandLine::OptionRef CommandLine::Parallax(double& parallax) {
  return Value("--parallax", parallax, "D", DecimalNumber(kMinParallax, kMaxParallax),
               "degrees of stage turn between the eyes, 2 to 20, taken to the nearest whole "
               "number of the tilt's angle steps, at least one",
               "--parallax is 2 to 20 degrees");
}

CommandLine::OptionRef CommandLine::Format(int& format, const std::string& help) {
  return Value<int>("--format", format, "F", ParseOutputFormat, help,
                    "unknown format '{}' (bmp, jpg or png)")
      .Offer("bmp jpg png");
}

CommandLine::OptionRef CommandLine::Size(SizeChoice& size, const std::string& help) {
  const Reader<SizeChoice> read = [](const std::string& text, SizeChoice& value) {
    // The whole SizeChoice is filled by ParseOutputSize from the text.
    return ParseOutputSize(text, value.choice, value.width, value.height);
  };
  return Value<SizeChoice>("--size", size, "S", read, help,
                           "bad size '{}': --size is no or WxH, such as 640x480, each side 1 "
                           "to 65535")
      .Shows("no")
      .Offer("no 640x480 1024x768 1280x960 1600x1200");
}

void CommandLine::Scale(ScaleChoice& scale) {
  const Reader<double> umPerPixel = [](const std::string& text, double& value) {
    // Any calibration error counts as a refusal; the same reader checks --bar-length.
    return ParseUmPerPixel(text, value) == CalibrationError::None;
  };
  Value<double>("--um-per-pixel", scale.umPerPixel, "X", umPerPixel,
                "micrometres one picture pixel spans (the data's calibration)",
                "--um-per-pixel takes a number of micrometres greater than 0, not '{}'");
  Text("--calibration", scale.table, "FILE",
       "take the calibration from a calibration table file: the entry of the data's "
       "magnification")
      .OfferFiles()
      .Excludes("--um-per-pixel");
  Flag("--scale-bar", scale.bar,
       "draw a scale bar into every picture (needs --um-per-pixel or --calibration)");
  Value<double>("--bar-length", scale.barUm, "UM", umPerPixel,
                "the bar's length in micrometres (default: a round length about a fifth of "
                "the picture's width)",
                "--bar-length takes a number of micrometres greater than 0, not '{}'");
  const Reader<int> corner = [](const std::string& text, int& value) {
    static const char* const kCorners[] = {"bottom-right", "bottom-left", "top-right", "top-left"};
    for (int i = 0; i < 4; ++i)
      if (text == kCorners[i]) return value = i, true;
    return false;
  };
  Value<int>("--bar-corner", scale.corner, "C", corner, "where the bar stands",
             "--bar-corner is one of bottom-right, bottom-left, top-right, top-left")
      .Shows("bottom-right")
      .Offer("bottom-right bottom-left top-right top-left");
}

CommandLine::OptionRef& CommandLine::OptionRef::Offer(const std::string& words) {
  // Completion words are kept per option pointer and merged into the results of Options.
  m_line.m_impl->offers[static_cast<CLI::Option*>(m_pOption)].offers = words;
  return *this;
}

CommandLine::OptionRef& CommandLine::OptionRef::OfferFiles() {
  m_line.m_impl->offers[static_cast<CLI::Option*>(m_pOption)].offersFiles = true;
  return *this;
}

CommandLine::OptionRef& CommandLine::OptionRef::Shows(const std::string& defaultText) {
  // Sets the text Help appends as "(default ...)"; it does not change the stored value.
  static_cast<CLI::Option*>(m_pOption)->default_str(defaultText);
  return *this;
}

CommandLine::OptionRef& CommandLine::OptionRef::Excludes(const std::string& other) {
  static_cast<CLI::Option*>(m_pOption)->excludes(other);
  return *this;
}

bool CommandLine::Parse() {
  m_nStatus = 0;
  // A describe-only line returns false with status 0 and parses nothing.
  if (m_bDescribeOnly) return false;
  const auto dashes = std::find(m_args.begin(), m_args.end(), "--");
  // -h or --help before any "--" prints help without parsing, so it works even when required
  // arguments are missing; after "--" they are ordinary words.
  if (std::find_if(m_args.begin(), dashes,
                   [](const std::string& a) { return a == "-h" || a == "--help"; }) != dashes) {
    std::fputs(Help().c_str(), stdout);
    return false;
  }
  CLI::App& app = m_impl->app;
  // The first word the parse left over: an unknown option when it looks like
  // one and stands before any "--", else an argument too many.
  const auto leftOver = [this, &app, dashes] {
    std::string word;
    for (const std::string& w : app.remaining())
      if (w != "--" && word.empty()) word = w;
    if (word.empty()) return word;
    // A word counts as an unknown option only if it starts with "-", is longer than one character
    // and appears before any "--" in the original words; "-" alone, or words after "--", are
    // unexpected arguments.
    const bool option =
        word.size() > 1 && word[0] == '-' && std::find(m_args.begin(), dashes, word) != dashes;
    return (option ? "unknown option '" : "unexpected argument '") + EscapeControls(word) + "'";
  };
  try {
    // CLI11's vector overload expects the words in reverse order, hence the reversed copy.
    app.parse(Args(m_args.rbegin(), m_args.rend()));
    return true;
  } catch (const CLI::CallForHelp&) {
    std::fputs(Help().c_str(), stdout);
    return false;
  } catch (const CLI::ValidationError&) {
    // The text comes from the validator that failed.
    m_nStatus = Refuse(m_impl->refusal);
  } catch (const CLI::ExtrasError&) {
    m_nStatus = Refuse(leftOver());
  } catch (const CLI::RequiredError&) {
    // An unknown option is told first: it is why an argument seems missing.
    // Otherwise only the usage line when some of the arguments were given.
    const std::string why = leftOver();
    const bool none = std::all_of(m_impl->arguments.begin(), m_impl->arguments.end(),
                                  [](const CLI::Option* a) { return a->count() == 0; });
    // A why starting with "unknown" wins; if no argument was given at all the message is "no file
    // given"; otherwise why is empty and Refuse prints just the usage line.
    m_nStatus = Refuse(why.rfind("unknown", 0) == 0 ? why : none ? "no file given" : "");
  } catch (const CLI::ArgumentMismatch& e) {
    // "--size: 1 required S missing", "--upright was given a disallowed flag override"
    const std::string what = e.what();
    // The option name ends at the first colon or space: "--size: 1 required S missing" gives
    // "--size".
    std::string name = what.substr(0, what.find_first_of(": "));
    if (name.size() > 1 && name[0] != '-') name = "--" + name;  // "json was given ..."
    const CLI::Option* option = app.get_option_no_throw(name);
    // A flag given a value takes no value; an option never given a value needs one; anything else
    // prints CLI11's text with controls escaped.
    m_nStatus = Refuse(option && option->get_items_expected_min() == 0 ? name + " takes no value"
                       : option && option->count() == 0                ? name + " needs a value"
                                                                       : EscapeControls(what));
  } catch (const CLI::ExcludesError& e) {
    // "--tilt excludes --all-tilts"
    std::string what = e.what();
    const size_t at = what.find(" excludes ");
    // 10 is the length of " excludes ", so "--tilt excludes --all-tilts" becomes "--tilt and
    // --all-tilts".
    if (at != std::string::npos) what = what.substr(0, at) + " and " + what.substr(at + 10);
    m_nStatus = Refuse(what + " exclude each other");
  } catch (const CLI::ParseError& e) {
    // Any other parse error shows CLI11's own message, escaped.
    m_nStatus = Refuse(EscapeControls(e.what()));
  }
  return false;
}

int CommandLine::Refuse(const std::string& why) const {
  // It always prints the usage line and returns 2, the exit code for a bad command line; an empty
  // why prints only the usage line.
  if (!why.empty()) std::fprintf(stderr, "lumtool %s: %s\n", m_strName.c_str(), why.c_str());
  std::fprintf(stderr, "%s (see 'lumtool %s --help')\n", UsageLine().c_str(), m_strName.c_str());
  return 2;
}

namespace {
// "--offset N", "-h, --help": an option as the help and the usage line name it.
std::string Term(const CLI::Option* option, bool allNames) {
  std::string term;
  if (allNames)
    for (const std::string& s : option->get_snames()) term += "-" + s + ", ";
  term += "--" + option->get_lnames().front();
  if (option->get_items_expected_min() > 0) term += " " + option->get_type_name();
  return term;
}

// The declared options, the help flag last.
std::vector<const CLI::Option*> Declared(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* option : app.get_options())
    if (!option->get_positional() && option != app.get_help_ptr()) options.push_back(option);
  // The help flag is pushed last so that it ends the Options list; UsageLine skips it.
  if (app.get_help_ptr()) options.push_back(app.get_help_ptr());
  return options;
}
}  // namespace

std::string CommandLine::UsageLine() const {
  std::string line = "usage: lumtool " + m_strName;
  for (const std::string& a : m_argumentNames) line += " " + a;
  std::string options;
  for (const CLI::Option* option : Declared(m_impl->app))
    if (option != m_impl->app.get_help_ptr()) options += " [" + Term(option, false) + "]";
  // All options are listed when the whole line is at most 100 columns; otherwise one "[options]",
  // and nothing when there are none.
  return line + (line.size() + options.size() <= kUsageWidth ? options
                 : options.empty()                           ? ""
                                                             : " [options]");
}

std::string CommandLine::Help() const {
  std::string help = UsageLine() + "\n" + m_impl->about;
  const std::vector<const CLI::Option*> options = Declared(m_impl->app);
  size_t column = 0;
  for (const CLI::Option* option : options)
    column = std::max(column, std::min(2 + Term(option, true).size() + 2, kWidestTerm));
  help += "\nOptions:\n";
  for (const CLI::Option* option : options) {
    std::string item = "  " + Term(option, true);
    std::string text = option->get_description();
    if (!option->get_default_str().empty()) text += " (default " + option->get_default_str() + ")";
    // A term too wide for the column ends its line, and the description starts on the next,
    // indented to the column.
    if (item.size() + 2 > column)
      item += "\n" + std::string(column, ' ');
    else
      item.resize(column, ' ');
    // Wrap starts at column because the padded term already fills the line that far.
    help += item + Wrap(text, column, column, kHelpWidth) + "\n";
  }
  if (!m_impl->notes.empty()) help += "\n" + m_impl->notes;
  return help;
}

std::vector<CommandLine::OptionInfo> CommandLine::Options() const {
  std::vector<OptionInfo> infos;
  for (const CLI::Option* option : Declared(m_impl->app)) {
    const auto offered = m_impl->offers.find(option);
    // Options without offers get a default OptionInfo; names list short ones before long ones.
    OptionInfo info = offered == m_impl->offers.end() ? OptionInfo{} : offered->second;
    for (const std::string& s : option->get_snames()) info.names.push_back("-" + s);
    for (const std::string& l : option->get_lnames()) info.names.push_back("--" + l);
    // takesValue is false for flags, whose minimum number of expected items is 0.
    info.takesValue = option->get_items_expected_min() > 0;
    infos.push_back(info);
  }
  return infos;
}
