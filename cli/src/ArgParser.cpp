/*
 * Turns a command's words into matched options and positionals, and prints the same option table
 * as help. The options are registered with Add first; Parse then looks up each option word with
 * FindLong or FindShort and throws on the first one it cannot accept. Help and the number of
 * positionals are checked after the last word. Parsed items point into the parser's FOptions, so
 * the parser must outlive the result and get no further Add while the result is in use.
 */
#include "ArgParser.h"

#include <algorithm>
#include <sstream>

#include "CliError.h"

namespace tonegen::cli {

bool ParsedArgs::Has(const std::string& Long) const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [&](const Item& I) { return I.Option->Long == Long; });
}

// Searches from the back, so a repeated option yields its latest value. The pointer leads into
// FItems and lives no longer than this object; null means not given, while a flag that was given
// yields an empty string.
const std::string* ParsedArgs::Last(const std::string& Long) const {
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if (it->Option->Long == Long) return &it->Value;
  return nullptr;
}

std::vector<std::string> ParsedArgs::All(const std::string& Long) const {
  std::vector<std::string> Values;
  for (const Item& I : FItems)
    if (I.Option->Long == Long) Values.push_back(I.Value);
  return Values;
}

ArgParser::ArgParser(std::string Command, std::string Usage, std::string Summary)
    : FCommand(std::move(Command)), FUsage(std::move(Usage)), FSummary(std::move(Summary)) {
  // Every command takes --help, so it is known before the command's own.
  FOptions.push_back({.Long = "help", .Short = 'h', .Help = "show this help and exit"});
}

void ArgParser::Add(OptionSpec Option) { FOptions.push_back(std::move(Option)); }

const OptionSpec* ArgParser::FindLong(const std::string& Name) const {
  for (const OptionSpec& S : FOptions)
    if (S.Long == Name) return &S;
  return nullptr;
}

const OptionSpec* ArgParser::FindShort(char Name) const {
  for (const OptionSpec& S : FOptions)
    if (S.Short != 0 && S.Short == Name) return &S;
  return nullptr;
}

ParsedArgs ArgParser::Parse(const std::vector<std::string>& Args) const {
  ParsedArgs Out;
  const std::string See = " (see '" + FCommand + " --help')";
  bool OptionsEnded = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& A = Args[i];
    // "-" alone is a value (standard output), never an option.
    if (OptionsEnded || A.size() < 2 || A[0] != '-') {
      Out.FPositionals.push_back(A);
      continue;
    }
    if (A == "--") {
      OptionsEnded = true;
      continue;
    }
    const OptionSpec* Option = nullptr;
    std::string Shown;  // the option as the user wrote it, for messages
    std::string Value;
    bool HasInlineValue = false;
    if (A[1] == '-') {
      const std::size_t Eq = A.find('=');
      // For "--rate=5" the sign is at index 6, so the name is the 4 characters from index 2 and
      // the value is "5". "--rate=" counts as an inline empty value, so the next word is not
      // consumed.
      const std::string Name = A.substr(2, Eq == std::string::npos ? std::string::npos : Eq - 2);
      Shown = "--" + Name;
      Option = FindLong(Name);
      if (Eq != std::string::npos) {
        Value = A.substr(Eq + 1);
        HasInlineValue = true;
      }
    } else {
      Shown = A.substr(0, 2);
      Option = A.size() == 2 ? FindShort(A[1]) : nullptr;
      // Letters are not bundled: the rest of the word is a value only if the first letter names an
      // option that takes one. With a flag -h, "-hx" stays unmatched and is reported whole.
      if (!Option && A.size() > 2 && FindShort(A[1]) && !FindShort(A[1])->ValueName.empty()) {
        Option = FindShort(A[1]);  // -oFILE
        Value = A.substr(2);
        HasInlineValue = true;
      }
      if (!Option) Shown = A;
    }
    if (!Option) throw UsageError("unknown option '" + Shown + "'" + See);
    if (Option->ValueName.empty()) {
      if (HasInlineValue) throw UsageError(Shown + " takes no value");
    } else if (!HasInlineValue) {
      // The next word is the value whatever it looks like, so negative
      // numbers, "A-" and "-" (standard output) work.
      if (i + 1 >= Args.size())
        throw UsageError(Shown + " needs a value (" + Option->ValueName + ")");
      Value = Args[++i];
    }
    Out.FItems.push_back({Option, Value});
  }
  // Help comes before the positional counts, so asking for it works without the required
  // arguments.
  if (Out.Has("help")) throw HelpAsked{HelpText()};
  if (Out.FPositionals.size() < FMinPositionals) throw UsageError("missing argument" + See);
  // The index is the first positional over the limit: with a maximum of 1, the second one is
  // named.
  if (Out.FPositionals.size() > FMaxPositionals)
    throw UsageError("unexpected argument '" + Out.FPositionals[FMaxPositionals] + "'" + See);
  return Out;
}

std::string ArgParser::HelpText() const {
  std::ostringstream Text;
  Text << "Usage: " << FCommand << ' ' << FUsage << "\n\n" << FSummary << "\n";
  // Headings appear in the order their first option was added; help has no group and is added
  // first, so "Options" leads.
  std::vector<std::string> Groups;
  for (const OptionSpec& S : FOptions)
    if (std::find(Groups.begin(), Groups.end(), S.Group) == Groups.end()) Groups.push_back(S.Group);
  for (const std::string& G : Groups) {
    Text << '\n' << (G.empty() ? "Options" : G) << ":\n";
    for (const OptionSpec& S : FOptions) {
      if (S.Group != G) continue;
      std::string Left = "  ";
      Left += S.Short ? std::string("-") + S.Short + ", " : std::string("    ");
      Left += "--" + S.Long;
      if (!S.ValueName.empty()) Left += ' ' + S.ValueName;
      if (S.Repeatable) Left += " ...";
      Text << Left;
      // Help text starts at column 30. "  -o, --output FILE" has 19 characters and gets 11 blanks;
      // a left part of 30 or more moves the help to its own line.
      if (Left.size() < 30)
        Text << std::string(30 - Left.size(), ' ');
      else
        Text << "\n" << std::string(30, ' ');
      Text << S.Help << '\n';
    }
  }
  if (!FEpilog.empty()) Text << '\n' << FEpilog;
  return Text.str();
}

}  // namespace tonegen::cli
