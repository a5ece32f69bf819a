#pragma once

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

// The sessions of one server connector, in a flat array: the fan-out walks it
// for every buffer, so it must cost no more than a loop. A session may end
// (and leave) while the list is being walked, its own or another's send
// having stopped it: its place is emptied then and closed up after the walk.
template <class Session>
class SessionList {
public:
    void add(const boost::shared_ptr<Session>& session) { sessions_.push_back(session); }

    void remove(const Session* session) {
        const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                        [session](const boost::shared_ptr<Session>& s) { return s.get() == session; });
        if (found == sessions_.end()) {
            return;
        }
        if (walking_) {
            found->reset();
            holes_ = true;
        } else {
            *found = std::move(sessions_.back());
            sessions_.pop_back();
        }
    }

    // Calls `visit` with every session that was in the list when the walk
    // began and has not left it since.
    template <class Visit>
    void forEach(Visit visit) {
        const bool outer = !walking_;
        walking_ = true;
        const size_t count = sessions_.size();
        for (size_t i = 0; i < count; ++i) {
            if (sessions_[i]) {
                const boost::shared_ptr<Session> session = sessions_[i];
                visit(*session);
            }
        }
        if (outer) {
            walking_ = false;
            if (holes_) {
                holes_ = false;
                sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), nullptr), sessions_.end());
            }
        }
    }

    size_t size() const { return sessions_.size() - size_t(std::count(sessions_.begin(), sessions_.end(), nullptr)); }
    bool empty() const { return size() == 0; }

private:
    std::vector<boost::shared_ptr<Session>> sessions_;
    bool walking_ = false;
    bool holes_ = false;
};
