// The model of the Q&A panel: the attendees waiting to speak, in the order
// of the attendee manager's speaking queue. Never filtered.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>
#include <vector>

#include "meeting/attendee/IAttendeeList.h"

namespace Meeting::Attendee {

class AttendeeManager;
class QAQueue;

class QAList : public IAttendeeList {
 public:
  // Takes the manager's queue (made on first use); without a manager the
  // list stays empty.
  explicit QAList(const std::shared_ptr<AttendeeManager>& attendees);

  bool update() override;
  int32_t totalCount() const override { return rowCount(); }
  int32_t rowCount() const override { return static_cast<int32_t>(rows_.size()); }
  AttendeeKey itemAt(uint32_t index) const override;

 private:
  bool dirty_ = true;
  std::vector<AttendeeKey> rows_;
  std::shared_ptr<QAQueue> queue_;
  boost::signals2::scoped_connection queueConnection_;
};

}  // namespace Meeting::Attendee
