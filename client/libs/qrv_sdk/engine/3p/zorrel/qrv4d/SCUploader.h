// Uploads one local file to the file-storage service: one POST of a
// multipart/form-data form to the storage URL + "/files", the file in part
// "data" and its description (name, container, lifecycle) in part
// "file_object". The reply's "file_sid" and "publish_uri" are the result.
// Derived classes hear about errors, state changes and progress.
//
// Threads: upload() and reset() run on the caller's thread, never while an
// upload is between started and a final state; everything else, every
// notification included, runs on the event loop given at construction.
// Lifetime: reference-counted (RefObj); each posted step holds a reference.
// The file is sent block by block and never held in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/HTTPLoader.h"
#include "common/JSONParser.h"
#include "common/MultipartFormData.h"
#include "qrv4d/StorageSettings.h"

namespace QRV4D {

class SCUploader : public ASIO::HTTPLoader {
 public:
  enum UploadState : int32_t {
    Idle = 0,
    Started = 1,    // the form is being built on the caller's thread
    Preparing = 2,  // the file is opened and the form measured on the loop
    Uploading = 3,
    Done = 200,  // fileSid (and publishUri when the reply had one) are set
    Failed = 500,
  };

  // Error kinds of onUploadError.
  enum ErrorKind : uint32_t { ErrorLoader = 0, ErrorFile = 1, ErrorReply = 3, ErrorConnection = 4 };

  // Reads the reply: "file_sid" and "publish_uri" of the outermost object;
  // members of nested objects and arrays are ignored.
  class JSONParser : public JSON::Parser::Listener {
   public:
    void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
    // Owned by the uploader, not by the parser that reports to it.
    void release() override {}
    void reset();

    std::string fileSid;
    std::string publishUri;
  };

  SCUploader(ASIO::EventLoop& loop, const StorageSettings& settings);

  // Starts the upload; an empty file name is taken from the path. Throws
  // Exception "SCUploader[%p] already started" unless idle.
  void upload(const std::string& path, const std::string& fileName);
  // Back to idle; the settings and the authentication plug-in stay.
  void reset() override;

  UploadState state() const { return m_state.load(); }
  const std::string& fileSid() const { return m_parser.fileSid; }
  const std::string& publishUri() const { return m_parser.publishUri; }
  int64_t contentLength() const { return m_contentLength; }
  uint64_t sent() const { return m_sent; }
  const StorageSettings& settings() const { return m_settings; }

  // Parses a reply body into parser; throws std::exception with the JSON
  // error or "File SID not found in server response".
  static void readReply(const Utils::StrRef& body, JSONParser& parser);

 protected:
  ~SCUploader() override;

  virtual void onUploadError(uint32_t kind, int32_t code, const char* message);
  // The new state is state().
  virtual void onUploadStateChanged(UploadState previous);
  virtual void onUploadProgress(uint64_t sent);

  void writeRequestHead(std::string& out, int64_t contentLength) override;
  void onStateChanged() override;
  void onLoadFailed(uint32_t kind, int32_t code, const std::string& text) override;
  // The body pump: the next block each time everything queued is written.
  void onAllBuffersWriten(ASIO::IOStream* stream) override;

  // Stores the state, tells onUploadStateChanged and closes the loader when
  // the state is then Failed.
  void setState(UploadState state);

 private:
  void startStep();
  void failFile(int error);

  std::atomic<UploadState> m_state{Idle};
  const StorageSettings m_settings;
  Protocols::HTTP::MultipartFormData m_form;
  Protocols::HTTP::MultipartFormData::FilePart* m_filePart = nullptr;
  int64_t m_contentLength = 0;
  uint64_t m_sent = 0;
  JSONParser m_parser;
};

}  // namespace QRV4D
