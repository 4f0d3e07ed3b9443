/*
 * Converts the post-meeting session's popup state into nested script maps and a page's feedback
 * form into a Tools::FeedbackAnswer. The object holds no controller: each call asks for the
 * current one and does nothing when there is none, so the same object serves one session after
 * another. Image and link addresses pass a scheme filter on their way to the page.
 */
#include "om/screen/PostMeetingPopup.h"

#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Only web addresses reach the page: an image or link of another scheme
// (file:, javascript:, data:) from the service is dropped.
std::string webOnly(const std::string& url) {
  auto starts = [&url](const char* prefix) { return url.rfind(prefix, 0) == 0; };
  return starts("http://") || starts("https://") ? url : std::string();
}

// The address is the one member filtered here. A dropped one leaves "url" as an empty string, so
// the key is there either way.
uie::Value mediaValue(const ::Meeting::PopupMediaFile& f) {
  uie::Value v = uie::Value::map();
  v.set("ext", uie::Value(f.ext));
  v.set("width", uie::Value(f.width));
  v.set("height", uie::Value(f.height));
  v.set("url", uie::Value(webOnly(f.url)));
  v.set("mime", uie::Value(f.mime));
  return v;
}

// The pixel and the link are filtered like the media addresses, since a page would load or open
// them as well. The same picture description is built for each of the three media files.
uie::Value imageValue(const ::Meeting::PopupImage& i) {
  uie::Value v = uie::Value::map();
  v.set("impression_pixel", uie::Value(webOnly(i.impressionPixel)));
  v.set("media_file", mediaValue(i.mediaFile));
  v.set("media_file_x2", mediaValue(i.mediaFileX2));
  v.set("media_file_x4", mediaValue(i.mediaFileX4));
  v.set("link", uie::Value(webOnly(i.link)));
  v.set("alt", uie::Value(i.alt));
  v.set("target", uie::Value(i.target));
  return v;
}

// A member that is missing or has no integer reading gives 0 and so false; 1 gives true.
bool flag(const uie::Value& answer, const char* key) { return answer.getOr(key).intReading().value_or(0) != 0; }

// Undefined and null are caught before the conversion, so an unanswered question is sent as "".
// Other values go through toUtf8, whatever their type.
std::string text(const uie::Value& answer, const char* key) {
  const uie::Value v = answer.getOr(key);
  return v.isUndefined() || v.isNull() ? std::string() : v.toUtf8();
}

}  // namespace

// Works on the state passed in and needs no session. Each inner map is filled completely before it
// is put into its parent, so the result does not depend on whether set() copies or shares the
// value.
uie::Value PostMeetingPopup::stateValue(const ::Meeting::PostMeetingPopupState& s) {
  uie::Value recording = uie::Value::map();
  recording.set("recordingUrl", uie::Value(s.recordingUrl));
  recording.set("recordingUrlError", uie::Value(s.recordingUrlError));
  uie::Value image = uie::Value::map();
  image.set("desktop_vertical", imageValue(s.content.desktopVertical));
  image.set("desktop_horizontal", imageValue(s.content.desktopHorizontal));
  uie::Value tags = uie::Value::map();
  tags.set("site_tag", uie::Value(s.content.siteTag));
  uie::Value content = uie::Value::map();
  content.set("type", uie::Value(s.content.type));
  content.set("image", image);
  content.set("title", uie::Value(s.content.title));
  content.set("text", uie::Value(s.content.text));
  content.set("button_text", uie::Value(s.content.buttonText));
  content.set("tags", tags);
  uie::Value v = uie::Value::map();
  v.set("recording", recording);
  v.set("content", content);
  v.set("busy", uie::Value(s.busy));
  return v;
}

uie::Value PostMeetingPopup::getState() {
  auto c = ::Meeting::currentPostMeetingPopupController();
  return c ? stateValue(c->getState()) : uie::Value();
}

void PostMeetingPopup::copyRecordingURL() {
  if (auto c = ::Meeting::currentPostMeetingPopupController()) c->copyRecordingURL();
}

void PostMeetingPopup::sendPositiveFeedback() {
  if (auto c = ::Meeting::currentPostMeetingPopupController()) c->sendPositiveFeedback();
}

// A partly filled form is still sent: absent texts arrive as "" and absent issues as false. The
// keys must match the names the page's form uses, as a misspelt one reads like an unanswered
// question.
void PostMeetingPopup::sendNegativeFeedback(uie::Value answer) {
  auto c = ::Meeting::currentPostMeetingPopupController();
  if (!c) return;
  Tools::FeedbackAnswer a;
  a.thumb = text(answer, "thumb");
  a.missingFeatures = text(answer, "missing_features");
  a.additionalComment = text(answer, "additional_comment");
  a.issueAudioNotHearMe = flag(answer, "issue_audio_not_hear_me");
  a.issueAudioNotHearOthers = flag(answer, "issue_audio_not_hear_others");
  a.issueAudioPoorQuality = flag(answer, "issue_audio_poor_quality");
  a.issueVideoNotSeeMe = flag(answer, "issue_video_not_see_me");
  a.issueVideoNotSeeOthers = flag(answer, "issue_video_not_see_others");
  a.issueVideoPoorQuality = flag(answer, "issue_video_poor_quality");
  c->sendNegativeFeedback(a);
}

const uie::Passport* PostMeetingPopup::asset_get_passport() const {
  // Built on the first call and kept for the life of the process, because the caller gets a bare
  // pointer to it.
  static const uie::Passport p = uie::PassportBuilder<PostMeetingPopup>("PostMeetingPopup")
                                     .method<&PostMeetingPopup::getState>("getState")
                                     .method<&PostMeetingPopup::copyRecordingURL>("copyRecordingURL")
                                     .method<&PostMeetingPopup::sendPositiveFeedback>("sendPositiveFeedback")
                                     .method<&PostMeetingPopup::sendNegativeFeedback>("sendNegativeFeedback")
                                     .build();
  return &p;
}

}  // namespace OM
