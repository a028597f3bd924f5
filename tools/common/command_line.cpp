/*
 * Splits argument words into options and operands by scanning them once against a table of TOption
 * entries, and formats the help, version and usage texts built from that table. TParser keeps one
 * cursor over the words that Parse, Long, Shorts and TakeNext all advance, so an option needing a
 * value can consume the word after it. The first mistake stops the scan and leaves a one-line
 * message in the caller's error string. ApplyCommandLine runs ParseCommandLine, refuses any
 * operand, and then hands each option in order to a callback.
 */
#include "command_line.h"

#include <algorithm>

#include "dov_version.h"
#include "printable_text.h"

namespace dov::tools {
namespace {

std::string Spelled(const TOption& option) {
  return std::string("--") + option.Long;
}

class TParser {
 public:
  TParser(std::span<const TOption> table, std::span<const std::string> args,
          std::string& error)
      : table_(table), args_(args), error_(error) {}

  std::optional<TCommandLine> Parse() {
    bool optionsEnded = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string& word = args_[next_++];
      bool ok = true;
      // A lone "-" and any word not starting with '-' are operands, and once "--" has been seen
      // every later word is one too, even "-x".
      if (optionsEnded || word == "-" || !word.starts_with('-')) {
        result_.Operands.push_back(word);
      } else if (word == "--") {
        optionsEnded = true;
      } else if (word.starts_with("--")) {
        ok = Long(word.substr(2));
      } else {
        ok = Shorts(word.substr(1));
      }
      if (!ok) return std::nullopt;
    }
    return std::move(result_);
  }

 private:
  // The name is the part before any '='. "--port=3" gives name "port" and value "3"; "--json=x"
  // fails because a flag takes no value; "--port" with no '=' takes the next word, even one
  // starting with '-'.
  bool Long(const std::string& text) {
    const auto equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const auto found =
        std::find_if(table_.begin(), table_.end(),
                     [&](const TOption& o) { return name == o.Long; });
    if (found == table_.end()) return Fail("unknown option --" + name);
    if (equals != std::string::npos) {
      if (found->Value == nullptr) {
        return Fail(Spelled(*found) + " takes no value");
      }
      return Take(*found, text.substr(equals + 1));
    }
    return found->Value == nullptr ? Take(*found, "") : TakeNext(*found);
  }

  // "-qj", "-p3", "-p 3".
  bool Shorts(const std::string& letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const auto found =
          std::find_if(table_.begin(), table_.end(),
                       [&](const TOption& o) { return o.Short == letters[i]; });
      if (found == table_.end()) {
        return Fail(std::string("unknown option -") + letters[i]);
      }
      // A flag uses up one letter and the scan goes on. A letter with a value ends the group: the
      // rest of the group is its value ("-p3" gives "3"), or, as the last letter, the next word is
      // ("-p 3").
      if (found->Value == nullptr) {
        Take(*found, "");
        continue;
      }
      if (i + 1 < letters.size()) return Take(*found, letters.substr(i + 1));
      return TakeNext(*found);
    }
    // Reached only when every letter was a flag, including an empty group.
    return true;
  }

  bool TakeNext(const TOption& option) {
    // next_ already points past the option's own word, so this is the word after it.
    if (next_ >= args_.size()) return Fail(Spelled(option) + " needs a value");
    return Take(option, args_[next_++]);
  }

  bool Take(const TOption& option, std::string value) {
    // The stored pointer points into the caller's table, so that table must outlive the
    // TCommandLine.
    result_.Options.push_back({&option, std::move(value)});
    return true;
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::span<const TOption> table_;
  std::span<const std::string> args_;
  std::string& error_;
  std::size_t next_ = 0;
  TCommandLine result_;
};

std::string Synopsis(const TOption& option) {
  // Options without a short letter get four spaces in place of "-x, ", so that every long name
  // starts in the same column.
  std::string text = option.Short != 0 ? std::string("-") + option.Short + ", "
                                       : std::string("    ");
  text += Spelled(option);
  if (option.Value != nullptr) text += std::string(" ") + option.Value;
  return text;
}

}  // namespace

std::optional<TCommandLine> ParseCommandLine(std::span<const TOption> table,
                                             std::span<const std::string> args,
                                             std::string& error) {
  return TParser(table, args, error).Parse();
}

bool ApplyCommandLine(std::span<const TOption> table,
                      std::span<const std::string> args,
                      const std::function<bool(const TGivenOption&)>& apply,
                      std::string& error) {
  const auto line = ParseCommandLine(table, args, error);
  if (!line) return false;
  // Operands are refused before apply runs, so a stray word leaves every option unapplied.
  if (!line->Operands.empty()) {
    error = "unexpected argument " + line->Operands.front();
    return false;
  }
  // Options are applied in the order given, and the first refusal stops. Options before it have
  // already been applied.
  for (const TGivenOption& given : line->Options) {
    if (!apply(given)) {
      error =
          "bad value for " + Spelled(*given.Option) + ": '" + given.Value + "'";
      return false;
    }
  }
  return true;
}

std::string OptionHelp(std::span<const TOption> table) {
  std::string text = "Options:\n";
  std::size_t width = 0;
  for (const TOption& option : table) {
    // The widest synopsis sets the column. For example, "-p, --port N" is 12 characters, so
    // shorter synopses are padded to 12 with spaces.
    width = std::max(width, Synopsis(option).size());
  }
  for (const TOption& option : table) {
    std::string synopsis = Synopsis(option);
    synopsis.resize(width, ' ');
    std::string_view help = option.Help;
    std::string indent = "  " + synopsis + "  ";
    for (;;) {
      const auto end = help.find('\n');
      text += indent;
      text += help.substr(0, end);
      text += '\n';
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      // Continuation lines of a help text start width + 4 spaces in: two before the synopsis and
      // two after it, so they line up under the first line's text.
      indent.assign(width + 4, ' ');
    }
  }
  return text;
}

std::string VersionText(std::string_view tool) {
  return std::string(tool) + " " + kDovVersion + "\n";
}

std::string UsageError(std::string_view tool, std::string_view error) {
  return std::string(tool) + ": " + Printable(error) + "\n(" +
         std::string(tool) + " --help lists the options)\n";
}

std::filesystem::path ArgumentPath(const std::string& argument) {
  // UTF-8 on Windows; on other systems the bytes are taken as they are.
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
}

}  // namespace dov::tools
