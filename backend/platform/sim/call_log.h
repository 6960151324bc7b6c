#pragma once
#include <cstddef>
#include <deque>
#include <vector>

namespace lumenor::sim {

// The most recent calls of a sim seam: tests read what just happened, and a shell that runs
// for days on the sim keeps a log of bounded size.
template <class Call>
class CallLog {
 public:
  static constexpr std::size_t kept = 4096;

  void add(Call call) {
    if (calls_.size() == kept) calls_.pop_front();
    calls_.push_back(std::move(call));
  }
  std::vector<Call> recent() const { return {calls_.begin(), calls_.end()}; }
  void clear() { calls_.clear(); }

 private:
  std::deque<Call> calls_;
};

}  // namespace lumenor::sim
