// The jobs of a problem report on the UI thread's task list: the report
// itself, which gzips the logs and the crash dump, uploads each file and then
// creates the issue; the compression of one file on a thread of its own; and
// an HTTP request run on a worker, whose end is handed to the UI thread.
// Thread: the jobs are made, stepped and released on the UI thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async/Job.h"
#include "reportissue/ReportData.h"
#include "webservices/HTTPRequest.h"

namespace ASIO {
class EventLoop;
}

namespace Tools::ReportIssue {

// Gzips source into destination on a thread of its own.
class TaskZipFile : public async::task<TaskZipFile> {
 public:
  TaskZipFile(std::filesystem::path source, std::filesystem::path destination);
  ~TaskZipFile();
  bool ok() const;

 protected:
  void run() override;

 private:
  std::filesystem::path source_;
  std::filesystem::path destination_;
  mutable std::mutex lock_;
  bool done_ = false;  // guarded by lock_
  bool ok_ = false;    // guarded by lock_
  std::thread worker_;
};

// One request on the worker loop; finished once its end has reached the UI
// thread.
class TaskHTTPRequest : public async::task<TaskHTTPRequest> {
 public:
  struct Outcome {
    bool done = false;
    bool ok = false;
    int32_t code = 0;
    std::string text;
  };

  TaskHTTPRequest(tb::HTTPRequest::Params params, ASIO::EventLoop* worker);
  ~TaskHTTPRequest();
  bool ok() const { return outcome_->ok; }
  const std::string& replyText() const { return outcome_->text; }
  int32_t code() const { return outcome_->code; }

 protected:
  void run() override;

 private:
  class Runner;
  tb::HTTPRequest::Params params_;
  ASIO::EventLoop* worker_;
  std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
  std::shared_ptr<Runner> runner_;
};

// Where and as whom the tracker is reached.
struct Tracker {
  std::string url;  // scheme and host, no trailing "/"
  std::string user;
  std::string password;
};

// An upload of one file's bytes to "<tracker>/uploads.json".
class TaskUploadFile : public async::task<TaskUploadFile> {
 public:
  TaskUploadFile(std::filesystem::path file, const Tracker& tracker, ASIO::EventLoop* worker);
  bool ok() const { return request_ && request_->ok(); }
  const std::string& replyText() const;

 protected:
  void run() override;

 private:
  std::filesystem::path file_;
  tb::HTTPRequest::Params params_;
  ASIO::EventLoop* worker_;
  std::shared_ptr<TaskHTTPRequest> request_;
};

// The request description of an upload and of the issue.
tb::HTTPRequest::Params uploadRequest(const std::filesystem::path& file, const Tracker& tracker);
tb::HTTPRequest::Params issueRequest(const IssueData& issue, const Tracker& tracker);

class TaskReportIssue : public async::task<TaskReportIssue> {
 public:
  TaskReportIssue(std::vector<std::filesystem::path> files, IssueData issue, Tracker tracker,
                  ASIO::EventLoop* worker);
  ~TaskReportIssue();

  // The issue request ran to its end, successfully or not.
  bool issueSent() const { return issueSent_; }
  bool issueOk() const { return issueRequest_ && issueRequest_->ok(); }
  const std::string& issueReply() const;
  const IssueData& issue() const { return issue_; }

 protected:
  void run() override;

 private:
  void deleteTemporaryFiles();

  std::vector<std::filesystem::path> files_;
  size_t current_ = 0;
  std::vector<std::filesystem::path> temporary_;
  IssueData issue_;
  Tracker tracker_;
  ASIO::EventLoop* worker_;
  std::shared_ptr<TaskZipFile> zip_;
  std::shared_ptr<TaskUploadFile> upload_;
  std::shared_ptr<TaskHTTPRequest> issueRequest_;
  bool issueSent_ = false;
};

}  // namespace Tools::ReportIssue
