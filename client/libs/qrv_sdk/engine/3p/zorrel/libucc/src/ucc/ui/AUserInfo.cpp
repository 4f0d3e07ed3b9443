#include "ucc/ui/AUserInfo.h"

#include <algorithm>
#include <cstdio>

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UserProfile.h"

namespace UCC::UI {

namespace {

using infolog::ull;

using infolog::yesNo;

}  // namespace

bool sameStatus(const ContactStatus& a, const ContactStatus& b) {
  return a.priority == b.priority && a.kind == b.kind && a.word == b.word && a.name == b.name && a.text == b.text;
}

AUserInfo::AUserInfo(uint64_t userId)
    : AObjectInfo(kUser), userId(userId), m_status(RefObj::Ptr::adopt(new ContactStatus())) {}

AUserInfo::AUserInfo(const AUserInfo& other)
    : AObjectInfo(other),
      userId(other.userId),
      displayName(other.displayName),
      firstName(other.firstName),
      lastName(other.lastName),
      email(other.email),
      phone(other.phone),
      profile(other.profile),
      value117(other.value117),
      value129(other.value129),
      value130(other.value130),
      value76(other.value76),
      value110(other.value110),
      m_status(other.m_status) {
  reserveGroups(other.m_groupCount);
  std::copy(other.groupsBegin(), other.groupsEnd(), m_groups);
  m_groupCount = other.m_groupCount;
}

AUserInfo::~AUserInfo() {
  if (groupsOnHeap())
    delete[] m_groups;
}

void AUserInfo::reserveGroups(uint32_t capacity) {
  if (capacity <= m_groupCapacity)
    return;
  auto* block = new uint64_t[capacity];
  std::copy(groupsBegin(), groupsEnd(), block);
  if (groupsOnHeap())
    delete[] m_groups;
  m_groups = block;
  m_groupCapacity = capacity;
}

bool AUserInfo::isInGroup(uint64_t groupId) const {
  return std::find(groupsBegin(), groupsEnd(), groupId) != groupsEnd();
}

void AUserInfo::addGroup(uint64_t groupId) {
  if (m_groupCount == m_groupCapacity)
    reserveGroups(m_groupCapacity + 4);
  m_groups[m_groupCount++] = groupId;
}

bool AUserInfo::removeGroup(uint64_t groupId) {
  uint64_t* at = std::find(m_groups, m_groups + m_groupCount, groupId);
  if (at == m_groups + m_groupCount)
    return false;
  *at = m_groups[--m_groupCount];
  return true;
}

void AUserInfo::setNames(const ContactInfo& contact) {
  firstName = contact.firstName;
  lastName = contact.lastName;
  displayName = firstName;
  if (!firstName.empty() && !lastName.empty())
    displayName += ' ';
  displayName += lastName;
  profile = profileToJSON(contact);
}

bool AUserInfo::setStatus(ContactStatus* status) {
  if (sameStatus(*status, this->status()))
    return false;
  markChanged();
  replaceStatus(status);
  return true;
}

void AUserInfo::dump(std::string& out) const {
  std::string groups;
  for (uint32_t i = 0; i < m_groupCount; ++i) {
    if (i)
      groups += ", ";
    groups += std::to_string(m_groups[i]);
  }
  char head[256];
  std::snprintf(head, sizeof head, "User %llu resolved: %s, have UI: %s, UI updated: %s, locked: %s\r\n", ull(userId),
                yesNo(resolved()), yesNo(uiSynced()), yesNo(uiSynced()), yesNo(!unlocked()));
  out += head;
  out += "  Groups: " + groups + "\r\n";
  out += "  Display name: [" + displayName + "]\r\n";
  out += "  First name, last name: [" + firstName + "] [" + lastName + "]\r\n";
  out += "  Email: [" + email + "]\r\n";
  out += "  Phone: [" + phone + "]\r\n";
  out += "  Profile: " + profile + "\r\n";
}

AObjectInfo* AUserInfo::clone() { return new AUserInfo(*this); }

void AUserInfo::applyToUI(NetClient& client, uint64_t personaUid) {
  AClient* ui = client.uiClient();
  APersona* persona = ui ? ui->findPersona(personaUid) : nullptr;
  if (!persona) {
    LOG_PNC("UCC::UI persona %llu not found", ull(personaUid));
    return;
  }
  persona->syncUserInfo(this);
}

}  // namespace UCC::UI
