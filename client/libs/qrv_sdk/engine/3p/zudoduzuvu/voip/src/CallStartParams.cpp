#include "voip/src/CallStartParams.h"

#include "common/JSONTree.h"
#include "common/StrRef.h"

namespace gn {

namespace {

void addText(std::string& out, const char* key, const std::string& value) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += key;
  out += "\":\"";
  JSON::escape(out, Utils::StrRef(value));
  out += '"';
}

void addNumber(std::string& out, const char* key, uint32_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

std::string CallStartParams::toJSON() const {
  std::string out = "{";
  addText(out, "SbcUrl", sbcUrl);
  addText(out, "ToNumber", toNumber);
  addText(out, "UserName", userName);
  addText(out, "UserEmail", userEmail);
  addText(out, "UserNumber", userNumber);
  addText(out, "UserToken", userToken);
  addNumber(out, "ChatMode", chatMode);
  addNumber(out, "SessionId", sessionId);
  addNumber(out, "SessionKey", sessionKey);
  out += '}';
  return out;
}

CallStartParams CallStartParams::fromJSON(const std::string& text) {
  JSON::Object json;
  json.parse(Utils::StrRef(text));
  CallStartParams p;
  p.sbcUrl = json.getString("SbcUrl");
  p.toNumber = json.getString("ToNumber");
  p.userName = json.getString("UserName");
  p.userEmail = json.getString("UserEmail");
  p.userNumber = json.getString("UserNumber");
  p.userToken = json.getString("UserToken");
  p.chatMode = static_cast<uint32_t>(json.getInt("ChatMode", 3));
  p.sessionId = static_cast<uint32_t>(json.getUInt64("SessionId"));
  p.sessionKey = static_cast<uint32_t>(json.getUInt64("SessionKey"));
  return p;
}

std::string ChatMessage::toJSON() const {
  std::string out = "{";
  addText(out, "from", from);
  addText(out, "to", to);
  addText(out, "text", text);
  addText(out, "meta", meta);
  out += '}';
  return out;
}

ChatMessage ChatMessage::fromJSON(const std::string& text) {
  JSON::Object json;
  json.parse(Utils::StrRef(text));
  return ChatMessage{json.getString("from"), json.getString("to"), json.getString("text"),
                     json.getString("meta")};
}

std::string maskedNumber(const std::string& number) {
  size_t first = number.find('_');
  size_t second = first == std::string::npos ? std::string::npos : number.find('_', first + 1);
  if (second == std::string::npos) return number;
  return number.substr(0, second + 1) + "***";
}

}  // namespace gn
