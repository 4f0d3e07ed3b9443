#include "reportissue/ReportTasks.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "utils/ZipLib.h"
#include "webservices/HTTPRequestContainer.h"

namespace Tools::ReportIssue {

// --- TaskZipFile

TaskZipFile::TaskZipFile(std::filesystem::path source, std::filesystem::path destination)
    : source_(std::move(source)), destination_(std::move(destination)) {}

TaskZipFile::~TaskZipFile() {
  if (worker_.joinable()) worker_.join();
}

bool TaskZipFile::ok() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ok_;
}

void TaskZipFile::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    worker_ = std::thread([this] {
      const bool ok = ZipLib::compress(source_, destination_);
      std::lock_guard<std::mutex> guard(lock_);
      ok_ = ok;
      done_ = true;
    });
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (done_) break;
      }
      BOOST_ASIO_CORO_YIELD;
    }
    worker_.join();
  }
}

// --- TaskHTTPRequest

// The request's delegate on the worker: hands the end to the UI thread,
// where the task reads it; nothing once the task is gone.
class TaskHTTPRequest::Runner : public tb::HTTPRequestContainer {
 public:
  Runner(ASIO::EventLoop* worker, std::weak_ptr<Outcome> outcome)
      : tb::HTTPRequestContainer(worker), outcome_(std::move(outcome)) {}
  ~Runner() override { dropAll(); }

  void onRequestDone(const tb::HTTPRequest::Ptr& request) override {
    tb::HTTPRequestContainer::onRequestDone(request);
    auto response = request.get() ? request->getResponse(tb::HTTPRequest::Text) : nullptr;
    finish(true, 200, response ? response->text : std::string());
  }
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override {
    tb::HTTPRequestContainer::onRequestFailed(request, error, code);
    LOG_WRN("[report issue] Request failed: %d %s", code, error.c_str());
    finish(false, code, {});
  }
  void onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

  void finish(bool ok, int32_t code, std::string text) {
    Application::runOnUIThread([weak = outcome_, ok, code, text = std::move(text)]() mutable {
      auto outcome = weak.lock();
      if (!outcome) return;
      outcome->ok = ok;
      outcome->code = code;
      outcome->text = std::move(text);
      outcome->done = true;
    });
  }

 private:
  std::weak_ptr<Outcome> outcome_;
};

TaskHTTPRequest::TaskHTTPRequest(tb::HTTPRequest::Params params, ASIO::EventLoop* worker)
    : params_(std::move(params)), worker_(worker) {}

TaskHTTPRequest::~TaskHTTPRequest() = default;

void TaskHTTPRequest::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    runner_ = std::make_shared<Runner>(worker_, outcome_);
    if (!runner_->start(params_).get()) {
      outcome_->done = true;
      outcome_->ok = false;
    }
    while (!outcome_->done) BOOST_ASIO_CORO_YIELD;
    runner_.reset();
  }
}

// --- requests

namespace {

void authenticate(tb::HTTPRequest::Params& p, const Tracker& tracker) {
  p.authKind = "basic";
  p.user = tracker.user;
  p.password = tracker.password;
}

}  // namespace

tb::HTTPRequest::Params uploadRequest(const std::filesystem::path& file, const Tracker& tracker) {
  tb::HTTPRequest::Params p;
  p.method = "post";
  p.url = tracker.url + "/uploads.json";
  authenticate(p, tracker);
  p.headers["Content-Type"] = "application/octet-stream";
  p.upload = true;
  p.uploadFile = file.string();
  p.resultType = tb::HTTPRequest::Text;
  return p;
}

tb::HTTPRequest::Params issueRequest(const IssueData& issue, const Tracker& tracker) {
  tb::HTTPRequest::Params p;
  p.method = "post";
  p.url = tracker.url + "/issues.json";
  authenticate(p, tracker);
  p.headers["Content-Type"] = "application/json";
  p.body = issueJson(issue);
  p.resultType = tb::HTTPRequest::Text;
  return p;
}

// --- TaskUploadFile

TaskUploadFile::TaskUploadFile(std::filesystem::path file, const Tracker& tracker, ASIO::EventLoop* worker)
    : file_(std::move(file)), params_(uploadRequest(file_, tracker)), worker_(worker) {}

const std::string& TaskUploadFile::replyText() const {
  static const std::string none;
  return request_ ? request_->replyText() : none;
}

void TaskUploadFile::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    request_ = std::make_shared<TaskHTTPRequest>(params_, worker_);
    while (!request_->step()) BOOST_ASIO_CORO_YIELD;
  }
}

// --- TaskReportIssue

TaskReportIssue::TaskReportIssue(std::vector<std::filesystem::path> files, IssueData issue, Tracker tracker,
                                 ASIO::EventLoop* worker)
    : files_(std::move(files)), issue_(std::move(issue)), tracker_(std::move(tracker)), worker_(worker) {}

TaskReportIssue::~TaskReportIssue() { deleteTemporaryFiles(); }

const std::string& TaskReportIssue::issueReply() const {
  static const std::string none;
  return issueRequest_ ? issueRequest_->replyText() : none;
}

void TaskReportIssue::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    for (current_ = 0; current_ < files_.size(); ++current_) {
      {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(files_[current_], ec)) continue;
      }
      if (isCompressed(files_[current_])) {
        zip_ = std::make_shared<TaskZipFile>(files_[current_], std::filesystem::path(files_[current_].string() + ".gz"));
        // Remembered before it runs: a partial file is deleted too.
        temporary_.push_back(files_[current_].string() + ".gz");
        while (!zip_->step()) BOOST_ASIO_CORO_YIELD;
        if (!zip_->ok()) {
          LOG_WRN("[report issue] Could not compress a file; the report is not sent");
          zip_.reset();
          deleteTemporaryFiles();
          return;
        }
        zip_.reset();
        files_[current_] = temporary_.back();
      }
      upload_ = std::make_shared<TaskUploadFile>(files_[current_], tracker_, worker_);
      while (!upload_->step()) BOOST_ASIO_CORO_YIELD;
      if (!upload_->ok()) {
        LOG_WRN("[report issue] An upload failed; the report is not sent");
        upload_.reset();
        deleteTemporaryFiles();
        return;
      }
      if (auto token = uploadToken(upload_->replyText()); token && !token->empty())
        issue_.uploads.push_back(
            Upload{*token, files_[current_].filename().string(), contentTypeOf(files_[current_])});
      upload_.reset();
    }
    issueRequest_ = std::make_shared<TaskHTTPRequest>(issueRequest(issue_, tracker_), worker_);
    while (!issueRequest_->step()) BOOST_ASIO_CORO_YIELD;
    deleteTemporaryFiles();
    issueSent_ = true;
  }
}

void TaskReportIssue::deleteTemporaryFiles() {
  for (const auto& file : temporary_) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec)
      LOG_FLT("[ReportIssue] failed to delete file '%s', error: %d(%s)", file.string().c_str(), ec.value(),
              ec.message().c_str());
  }
  temporary_.clear();
}

}  // namespace Tools::ReportIssue
