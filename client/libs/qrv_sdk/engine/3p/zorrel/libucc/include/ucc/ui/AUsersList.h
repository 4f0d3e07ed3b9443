// The users a persona knows: its roster (regular users, and the own user),
// users met elsewhere (temporary), its own user ("me") and the roster
// groups. Users move between regular and temporary as their groups change
// and are never removed while the list lives.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ContactStatus.h"

namespace UCC::UI {

class AContact;
class AContactsList;
class APersona;
class AUser;
class AUserInfo;
class ContactInfo;
class Group;
class NetClient;

class AUsersList : public RefObj {
 public:
  static constexpr int32_t kRegular = 0;
  static constexpr int32_t kAny = 1;
  static constexpr int32_t kCreate = 2;

  // rosterMode not 0: group information only for groups marked as roster
  // groups (the application passes 0).
  AUsersList(NetClient* client, int32_t rosterMode);

  virtual AUser* createUser(AUserInfo* info, NetClient* client);
  virtual void onUserAdded(AUser* user) { (void)user; }
  virtual void onUserChanged(AUser* user) { (void)user; }
  virtual void onTmpUserChanged(AUser* user) { (void)user; }
  virtual void onGroupChanged(Group* group) { (void)group; }

  // The name record, when given, names a user made in mode 2.
  AUser* findUser(uint64_t uid, int32_t mode, const ContactInfo* names = nullptr);
  void createMe();
  void syncUserInfo(AUserInfo* info);
  void setOwnStatus(ContactStatus* status);
  void setOnline();
  void setOffline();
  void onGroupInfo(uint64_t groupId, uint64_t secondId, ContactInfo* data);
  void onGroupInfoFailed(uint64_t groupId);
  void syncWatchedContact(AUserInfo* info);
  void dump(std::string& out) const;

  // The names the persona's contract uses.
  void onReady() { setOnline(); }
  void onDisconnected() { setOffline(); }
  AUser* owner() const;

  APersona* persona() const { return m_owner; }
  void setPersona(APersona* persona) { m_owner = persona; }
  NetClient* client() const;
  bool online() const { return m_online; }
  size_t regularCount() const { return m_regular.size(); }
  // The regular users in list order (walk with next).
  AUser* firstRegular() const { return m_regularList.first; }
  size_t tmpCount() const { return m_tmp.size(); }
  Group* findGroup(uint64_t groupId) const;
  size_t groupCount() const { return m_groups.size(); }
  ContactStatus& ownStatus() const { return *m_ownStatus.as<ContactStatus>(); }

 protected:
  ~AUsersList() override;

 private:
  struct Chain {
    AUser* first = nullptr;
    AUser* last = nullptr;
  };
  static void append(Chain& chain, AUser* user);
  static void unlink(Chain& chain, AUser* user);
  uint64_t ownerUID() const;
  AContactsList* contacts() const;
  AUser* makeTmpUser(AUserInfo* info);
  void enterRegular(AUser* user);
  bool sharesAccountCredentials() const;

  RefObj::Ptr m_client;
  const int32_t m_rosterMode;
  APersona* m_owner = nullptr;
  RefObj::Ptr m_me;
  std::map<uint64_t, RefObj::Ptr> m_regular;
  Chain m_regularList;
  std::map<uint64_t, RefObj::Ptr> m_tmp;
  Chain m_tmpList;
  std::map<uint64_t, RefObj::Ptr> m_groups;
  std::vector<Group*> m_groupOrder;  // held by m_groups
  RefObj::Ptr m_ownStatus;
  bool m_online = false;
  RefObj::Ptr m_watchedUser;     // AUser; nothing sets it in this system
  RefObj::Ptr m_watchedContact;  // AContact; nothing sets it in this system
};

}  // namespace UCC::UI
