#include "ucc/ui/AttachmentMessage.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

namespace {

bool isScalar(const JSON::Entry* entry) {
  return entry && entry->kind() >= JSON::kString && entry->kind() <= JSON::kNull;
}

// The leading decimal digits of a text; other texts read as 0.
uint32_t decimal(const Utils::StrRef& text) { return static_cast<uint32_t>(text.parseUInt64()); }

// A scalar member's text without a copy; empty for null or none.
Utils::StrRef textOf(const JSON::Entry* entry) {
  if (!entry || entry->kind() < JSON::kString || entry->kind() > JSON::kBool)
    return Utils::StrRef();
  return static_cast<const JSON::Value*>(entry)->text();
}

uint32_t typeFromText(const Utils::StrRef& text) {
  if (text == "file")
    return AttachmentMessage::kFile;
  if (text == "image")
    return AttachmentMessage::kImage;
  if (text == "sound")
    return AttachmentMessage::kSound;
  return decimal(text);
}

uint32_t statusFromText(const Utils::StrRef& text) {
  if (text == Keys::pending.ref)
    return AttachmentMessage::kPending;
  if (text == Keys::ready.ref)
    return AttachmentMessage::kReady;
  if (text == Keys::failed.ref)
    return AttachmentMessage::kFailed;
  return decimal(text);
}

// Fills file from one object; false when the object names no file (neither
// "sid" nor "status").
bool readFile(const JSON::Object& object, AttachmentMessage::File& file) {
  const JSON::Entry* sid = object.find(Keys::sid);
  const JSON::Entry* status = object.find(Keys::status);
  if (!sid && !status)
    return false;
  if (isScalar(status))
    file.status = statusFromText(textOf(status));
  if (isScalar(sid))
    file.sid = textOf(sid).str();
  file.name = object.getString(Keys::name);
  file.publishURI = object.getString(Keys::publishURI);
  file.size = object.getUInt64(Keys::size);
  file.width = static_cast<uint32_t>(object.getUInt64(Keys::width));
  file.height = static_cast<uint32_t>(object.getUInt64(Keys::height));
  file.duration = static_cast<uint32_t>(object.getUInt64(Keys::duration));
  if (const JSON::Object* preview = object.findObject(Keys::preview)) {
    file.previewSid = preview->getString(Keys::sid);
    file.previewPublishURI = preview->getString(Keys::publishURI);
    file.previewSize = preview->getUInt64(Keys::size);
    file.previewWidth = static_cast<uint32_t>(preview->getUInt64(Keys::width));
    file.previewHeight = static_cast<uint32_t>(preview->getUInt64(Keys::height));
  }
  return true;
}

void copyUploadPaths(const AMessage& message, AttachmentMessage::File& file, size_t index) {
  const auto* upload = dynamic_cast<const UploaderAppData*>(message.appData.get());
  if (!upload || index >= upload->files.size())
    return;
  file.localPath = upload->files[index].first;
  file.localPreviewPath = upload->files[index].second;
}

void writeStatus(JSON::ObjectWriter& w, uint32_t status) {
  switch (status) {
    case AttachmentMessage::kPending:
      w.add(Keys::status.text, Keys::pending.text);
      return;
    case AttachmentMessage::kReady:
      w.add(Keys::status.text, Keys::ready.text);
      return;
    case AttachmentMessage::kFailed:
      w.add(Keys::status.text, Keys::failed.text);
      return;
    default:
      addNumber(w, Keys::status.text, status);
  }
}

void addIfSet(JSON::ObjectWriter& w, const KeyText& key, const std::string& text) {
  if (!text.empty())
    w.add(key.text, text);
}

void addIfSet(JSON::ObjectWriter& w, const KeyText& key, uint64_t number) {
  if (number)
    addNumber(w, key.text, number);
}

void writeFile(JSON::ObjectWriter& w, const AttachmentMessage::File& file) {
  writeStatus(w, file.status);
  addIfSet(w, Keys::name, file.name);
  addIfSet(w, Keys::size, file.size);
  addIfSet(w, Keys::width, file.width);
  addIfSet(w, Keys::height, file.height);
  addIfSet(w, Keys::duration, file.duration);
  addIfSet(w, Keys::sid, file.sid);
  addIfSet(w, Keys::publishURI, file.publishURI);
  if (file.previewSid.empty())
    return;
  w.separate();
  w.out() += "\"preview\":";
  JSON::ObjectWriter preview(w.out());
  preview.add(Keys::sid.text, file.previewSid);
  addIfSet(preview, Keys::publishURI, file.previewPublishURI);
  addIfSet(preview, Keys::size, file.previewSize);
  addIfSet(preview, Keys::width, file.previewWidth);
  addIfSet(preview, Keys::height, file.previewHeight);
}

}  // namespace

AttachmentMessage::AttachmentMessage(AMessage* message) : AMetaMessage(kAttachment), m_message(message) {
  try {
    JSON::Object object;
    object.parse(message->metaText);
    attachmentType = typeFromText(textOf(object.find(Keys::atype)));
    device = object.getString(Keys::device);
    File first;
    if (readFile(object, first)) {
      if (first.name.empty())
        first.name = message->text;
      copyUploadPaths(*message, first, files.size());
      files.push_back(std::move(first));
    }
    if (const JSON::Array* items = object.findArray(Keys::items)) {
      for (uint32_t i = 0; i < items->size(); ++i) {
        const JSON::Entry* entry = items->at(i);
        if (entry->kind() != JSON::kObject)
          continue;
        File file;
        if (!readFile(static_cast<const JSON::Object&>(*entry), file))
          continue;
        copyUploadPaths(*message, file, files.size());
        files.push_back(std::move(file));
      }
    }
  } catch (const std::exception& e) {
    LOG_FLT("Fail parse message meta [%s]: %s", message->metaText.c_str(), e.what());
  }
}

void AttachmentMessage::write(std::string& text) const {
  JSON::ObjectWriter w(text);
  writeType(w, kind());
  switch (attachmentType) {
    case kFile:
      w.add(Keys::atype.text, "file");
      break;
    case kImage:
      w.add(Keys::atype.text, "image");
      break;
    case kSound:
      w.add(Keys::atype.text, "sound");
      break;
    default:
      addNumber(w, Keys::atype.text, attachmentType);
  }
  addIfSet(w, Keys::device, device);
  if (files.empty())
    return;
  writeFile(w, files[0]);
  if (files.size() < 2)
    return;
  w.separate();
  w.out() += "\"items\":[";
  for (size_t i = 1; i < files.size(); ++i) {
    if (i > 1)
      w.out().push_back(',');
    JSON::ObjectWriter item(w.out());
    writeFile(item, files[i]);
  }
  w.out().push_back(']');
}

}  // namespace UCC::UI
