// How a lumtool command is called, declared once. A command declares its
// arguments and options (value name, reader, default, help, refusal) on a
// CommandLine, which holds them as a CLI11 App; the command's --help, its
// usage line, the refusals of a bad command line and the bash completion
// are all made from that declaration, so none of them can drift.
//
// A command is one function: it declares its variables, binds them, calls
// Parse() and runs its job when Parse() says so.
//
//   int CmdStack(CommandLine& cl) {
//     std::string src, out;
//     int tilt = -1;                       // the default: the lowest present
//     cl.Argument("FILE.lum", src);
//     cl.Argument("OUT.tif", out);
//     cl.Tilt(tilt, "... (default: the lowest tilt present)");
//     if (!cl.Parse()) return cl.Status();
//     ... the job ...
//   }
//
// Adding an option is its variable and one line before Parse(). Nothing
// before Parse() may do work: the function is also called only to describe
// the command (lumtool --help, the completion), and then Parse() returns
// false at once.
#pragma once
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

enum class StereoMode;

using Args = std::vector<std::string>;

// Reads an option's whole text into a value; false for a text it refuses.
template <class T>
using Reader = std::function<bool(const std::string& text, T& value)>;

// A whole decimal number from low to high: digits with an optional '-', the
// same in every locale ("+3", "0x10", "1e3", " 5" and "" are refused).
template <class T>
Reader<T> WholeNumber(T low, T high) {
  return [low, high](const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && value >= low && value <= high;
  };
}
// A decimal number from low to high, written with a point in every locale.
Reader<double> DecimalNumber(double low, double high);

// A byte offset given with --offset: a whole number, 0 or more, in decimal
// digits only. False for anything else.
bool ParseOffset(const std::string& text, int64_t& out);

// --size of the commands that write images at the data's size or another:
// "no", or WxH (ParseOutputSize, core/imaging/image_writer.h).
struct SizeChoice {
  int choice = 0;  // kSizeNoResize
  int width = 0;
  int height = 0;
};

// --um-per-pixel, --calibration, --scale-bar, --bar-length and --bar-corner
// of the commands that write pictures: where the scale comes from
// (ResolveScale, output_options.h) and whether the bar is drawn.
struct ScaleChoice {
  double umPerPixel = 0;  // --um-per-pixel; 0 when not given
  std::string table;      // --calibration FILE; "" when not given
  bool bar = false;       // --scale-bar
  double barUm = 0;       // --bar-length; 0 takes the round length
  int corner = 0;         // --bar-corner, as ScaleBarCorner
};

class CommandLine {
 public:
  // One option as declared, for chaining what only some options need.
  class OptionRef {
   public:
    // Words the completion offers for the value ("bmp jpg png").
    OptionRef& Offer(const std::string& words);
    // The completion offers file names for the value.
    OptionRef& OfferFiles();
    // The default the help shows, where the variable's own value does not
    // read back as one (an enumeration, a choice).
    OptionRef& Shows(const std::string& defaultText);
    // Refused together with the option named.
    OptionRef& Excludes(const std::string& other);

   private:
    friend class CommandLine;
    OptionRef(CommandLine& line, void* option) : m_line(line), m_pOption(option) {}
    CommandLine& m_line;
    void* m_pOption;
  };

  // One option as the completion needs it.
  struct OptionInfo {
    std::vector<std::string> names;  // "-h", "--help"
    bool takesValue = false;
    bool offersFiles = false;
    std::string offers;  // words for the value, blank separated
  };

  // args: the words after the command's name. With describeOnly the command
  // line only records what it is told: Parse() returns false at once.
  CommandLine(std::string name, Args args, bool describeOnly = false);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The help's paragraphs, already wrapped: after the usage line, and after
  // the options (what the exit statuses mean).
  void About(std::string text);
  void Notes(std::string text);

  // A required argument, named as the usage line shows it. The completion
  // offers the files the name's extensions say ("FILE.lum", "OUT.gif|OUT.mp4")
  // and folders; for a name that ends in DIR, folders only.
  void Argument(const std::string& name, std::string& into);
  // One or more arguments, the last of the command line.
  void Arguments(const std::string& name, std::vector<std::string>& into);

  OptionRef Flag(const std::string& name, bool& into, const std::string& help);
  // An option with a value read by read. A text read refuses ends the parse
  // with refusal, in which "{}" stands for the text given. The variable's
  // value before Parse() is the default: the help shows it when read takes
  // it back written out (a number or a text), so that a value such as -1
  // can stand for "chosen from the data", which the help says in words.
  template <class T>
  OptionRef Value(const std::string& name, T& into, const std::string& valueName,
                  std::type_identity_t<Reader<T>> read, const std::string& help,
                  const std::string& refusal);
  // A text taken as it is.
  OptionRef Text(const std::string& name, std::string& into, const std::string& valueName,
                 const std::string& help);

  // The options several commands share, worded once.
  OptionRef Offset(int64_t& offset);
  OptionRef Tilt(int& tilt, const std::string& help);
  OptionRef Format(int& format, const std::string& help);
  OptionRef Size(SizeChoice& size, const std::string& help);
  // --um-per-pixel, --calibration, --scale-bar, --bar-length, --bar-corner.
  void Scale(ScaleChoice& scale);
  // A stereo mode (anaglyph, grey, parallel, cross) under the name given,
  // and --parallax in degrees of stage turn: the stereo pictures' options.
  // The mode stays empty when not given and has no default.
  OptionRef StereoModeOption(const std::string& name, std::optional<StereoMode>& mode);
  OptionRef Parallax(double& parallax);

  // Reads the command line: true when the job is to run. False after the
  // help was printed (-h or --help before any "--"; Status() 0), after a
  // refusal (Status() 2) and when only describing. "--" ends the options:
  // every word after it is an argument, also one that begins with '-'.
  bool Parse();
  int Status() const { return m_nStatus; }
  // Says on stderr why the command line cannot be used ("lumtool NAME:
  // why"; nothing when why is empty), then the usage line; returns 2, the
  // exit status of a mistake on the command line.
  int Refuse(const std::string& why) const;

  // Made from the declaration.
  const std::string& Name() const { return m_strName; }
  std::string UsageLine() const;
  std::string Help() const;
  std::vector<OptionInfo> Options() const;
  const std::vector<std::string>& ArgumentNames() const { return m_argumentNames; }
  bool LastArgumentRepeats() const { return m_bRepeats; }

 private:
  struct Impl;
  // An option with a value: check tells whether a text is one, store takes
  // it; shown is the default written out, or empty.
  OptionRef AddValue(const std::string& name, const std::string& valueName, const std::string& help,
                     const std::string& refusal, std::function<bool(const std::string&)> check,
                     std::function<void(const std::string&)> store, const std::string& shown);
  template <class T>
  static std::string Written(const T& value);

  std::string m_strName;
  Args m_args;
  bool m_bDescribeOnly;
  int m_nStatus = 0;
  std::vector<std::string> m_argumentNames;
  bool m_bRepeats = false;
  std::unique_ptr<Impl> m_impl;
};

template <class T>
std::string CommandLine::Written(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, double(value)).ptr;
    return std::string(text, end);
  } else {
    return std::string();
  }
}

template <class T>
CommandLine::OptionRef CommandLine::Value(const std::string& name, T& into,
                                          const std::string& valueName,
                                          std::type_identity_t<Reader<T>> read,
                                          const std::string& help, const std::string& refusal) {
  std::string shown = Written(into);
  T back{};
  if (!shown.empty() && !read(shown, back)) shown.clear();
  return AddValue(
      name, valueName, help, refusal,
      [read](const std::string& text) {
        T value{};
        return read(text, value);
      },
      [read, &into](const std::string& text) { read(text, into); }, shown);
}
