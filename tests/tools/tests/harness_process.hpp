#pragma once
// harness_test::HarnessProcess: kestrin-harness started as a child process and driven
// through pipes, one input line and one answer line at a time.
//
//   harness_test::HarnessProcess h({"--resources", dir});
//   EXPECT_EQ(h.text(R"({"cmd":"connect_4k"})"), R"({"ok":true,"seq":1})");
//   EXPECT_EQ(harness_test::bare(h.call("connect_4k")), Json{{"ok", true}});
//   EXPECT_EQ(h.finish(), 0);  // closes the input; the harness exits on end of input
//
// The answers are read in full before the next line is written, so a test never races the
// harness. KESTRIN_HARNESS_PATH, set by the test target, names the executable.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness_test {

using Json = nlohmann::ordered_json;

class HarnessProcess {
public:
  /// Starts the harness with `args` after the program name and `env` ("NAME=value") added
  /// to its environment.
  explicit HarnessProcess(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      for (auto& e : env) putenv(e.data());
      std::vector<char*> argv{const_cast<char*>(KESTRIN_HARNESS_PATH)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~HarnessProcess() {
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  /// Writes `input` as one line and returns the answer line as written, without its newline.
  std::string text(const std::string& input) {
    fputs((input + "\n").c_str(), to_);
    fflush(to_);
    return read_line();
  }
  /// The next output line as written, without its newline (one the harness writes unasked,
  /// such as the page server's first line).
  std::string read_line() {
    std::string out;
    int c;
    while ((c = fgetc(from_)) != EOF && c != '\n') out.push_back(static_cast<char>(c));
    return out;
  }
  /// The parsed answer to one input line, sequence number included.
  Json line(const Json& input) { return Json::parse(text(input.dump())); }
  /// The answer to the command `name` with `args`.
  Json call(const std::string& name, Json args = Json::object()) {
    return line(Json{{"cmd", name}, {"args", std::move(args)}});
  }

  /// Closes the input and returns the exit status (-1 when the harness did not exit normally).
  int finish() {
    fclose(to_);
    to_ = nullptr;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

/// The answer without its sequence number.
inline Json bare(Json answer) {
  answer.erase("seq");
  return answer;
}

}  // namespace harness_test
