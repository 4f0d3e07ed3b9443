// A camera frame through the video-effects helper (the stand-in bg_mask,
// blur: the whole picture blurred) with processFrame, beside the same bytes sent to a
// second process and back over a pipe pair (cat), in the same run. The
// exchange's fixed waits (a first pause, polls a step apart) are set to
// zero here, so that what is compared is the exchange itself; the ratio is
// ours over the pipe round trip (goal: at most 1.0).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "bgsep/processor/VideoProcessor.h"
#include "ChildProcesses.h"
#include "video_dump/DumpWriter.h"

// Times both exchanges at 1280x720 and 1920x1080 and prints how their medians compare. Each
// benchmark starts its own child process, fills a Frame with a fixed byte pattern, loops over
// whole round trips and then stops and reaps the child. Both count the frame's bytes twice, once
// for each direction, so their throughput figures compare too. The ratios come last, since they
// need the medians of finished runs.
extern char** environ;

namespace {

using Processor = tb::VideoProcessing::VideoProcessor<tb::VideoProcessing::I420FrameBuffer>;

// The argv pointers lead into the strings of args, taken by value so that they live until
// posix_spawn returns. args[0] must be a full path, as PATH is not searched. Gives -1 on failure,
// which stop() ignores.
pid_t spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t pid) {
  // kill() with 0 or -1 would signal a whole group of processes instead of one child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

struct Frame {
  // An I420 picture: a full-size Y plane, then U and V at a quarter of its size each. 1280x720
  // gives 921600 + 2 * 230400 = 1382400 bytes.
  Frame(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  }
  // The view only points into bytes, so the Frame must outlive it. At 1280x720, U starts at 921600
  // and V at 1152000, with strides of 1280 and 640.
  tb::VideoProcessing::I420FrameBuffer view() {
    tb::VideoProcessing::I420FrameBuffer f;
    f.y = bytes.data();
    f.u = f.y + static_cast<size_t>(width) * height;
    f.v = f.u + static_cast<size_t>(width) * height / 4;
    f.yStride = static_cast<uint16_t>(width);
    f.uStride = f.vStride = static_cast<uint16_t>(width / 2);
    f.width = static_cast<uint16_t>(width);
    f.height = static_cast<uint16_t>(height);
    return f;
  }
  int width, height;
  std::vector<uint8_t> bytes;
};

void BM_HelperExchange(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // The process id keeps two benches running at once from sharing a channel name.
  const std::string channel = "qrv_bench_effects_" + std::to_string(::getpid());
  // Tied to the bench: the helper goes with it however it ends.
  pid_t helper = qrv_bench_children::spawnTied({QRV_BG_MASK, "--shm_name=" + channel, "--create"},
                                               qrv_bench_children::environmentWithout({}, {}), [] { return true; });
  Processor processor;
  tb::VideoProcessing::ProcessorConfig config;
  config.channel = channel;
  config.timing = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), 50'000'000};
  processor.configure(config);
  // The helper needs time to come up after its spawn, so start() is tried up to 2000 times, 5 ms
  // apart: about 10 s of waiting at most.
  for (int i = 0; i < 2000 && !processor.start(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!processor.isConnected()) {
    state.SkipWithError("the helper did not come up");
    stop(helper);
    return;
  }
  tb::VideoProcessing::EffectParameters blur;
  blur.effect = 2;
  processor.setEffect(blur);
  Frame frame(w, h);
  auto view = frame.view();
  for (auto _ : state) {
    if (!processor.processFrame(view, 0)) {
      state.SkipWithError("a frame did not come back");
      // SkipWithError does not leave the loop by itself; the break still leads through the cleanup
      // below.
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()) * 2);
  processor.stop();
  stop(helper);
}

void BM_PipeRoundTrip(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads its stdin from in and writes its stdout to out. It must not keep in[1], or it
  // would hold its own input open and never see the end of it.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t cat = spawn({"/bin/cat"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  Frame frame(w, h);
  std::vector<uint8_t> back(frame.bytes.size());
  for (auto _ : state) {
    // A frame is far larger than a pipe's buffer. Writing it all before reading would block for
    // good: cat stalls on its full output and stops taking input. Hence one thread writes while
    // this one reads.
    std::thread writer([&] {
      size_t sent = 0;
      while (sent < frame.bytes.size()) {
        ssize_t n = ::write(in[1], frame.bytes.data() + sent, frame.bytes.size() - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    });
    size_t got = 0;
    while (got < back.size()) {
      // A read returns whatever the pipe holds, often only part of a frame, so the pieces are
      // gathered until back is full.
      ssize_t n = ::read(out[0], back.data() + got, back.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()) * 2);
  ::close(in[1]);
  ::close(out[0]);
  stop(cat);
}

// Wall-clock time is needed because much of the work happens in another process, which this one's
// CPU time leaves out.
BENCHMARK(BM_HelperExchange)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PipeRoundTrip)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("helper exchange", "pipe round trip");
  // These names are built from the function name and its Args, so a change of size above must be
  // made here too.
  reporter.printRatio("720p frame", "BM_HelperExchange/1280/720", "BM_PipeRoundTrip/1280/720");
  reporter.printRatio("1080p frame", "BM_HelperExchange/1920/1080", "BM_PipeRoundTrip/1920/1080");
  return 0;
}
