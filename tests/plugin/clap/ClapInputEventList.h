/*
 * Builds a clap_input_events_t whose size and get callbacks read back byte copies of the events a
 * test adds, in the order they were added. The struct's ctx points at the owning object, and the
 * callbacks find the event vector through it, which is why the object cannot be copied. Each event
 * lives in its own heap buffer, so a pointer returned by get stays valid while more events are
 * added, until clear or destruction.
 */
#pragma once

#include <clap/clap.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vevodovaru::test
{
    // A host's input event list: copies of events, handed to the plug-in in the order added.
    class ClapInputEventList
    {
    public:
        ClapInputEventList()
        {
            list.ctx = this;
            list.size = [] (const clap_input_events_t* l) -> uint32_t
            {
                return (uint32_t) static_cast<const ClapInputEventList*> (l->ctx)->events.size();
            };
            list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
            {
                const auto& events = static_cast<const ClapInputEventList*> (l->ctx)->events;
                // An index past the end yields nullptr instead of reading out of range.
                return index < events.size() ? reinterpret_cast<const clap_event_header_t*> (events[index].get()) : nullptr;
            };
        }

        ClapInputEventList (const ClapInputEventList&) = delete;
        ClapInputEventList& operator= (const ClapInputEventList&) = delete;

        template <typename Event>
        void add (const Event& event)
        {
            auto copy = std::make_unique<unsigned char[]> (sizeof (Event));
            std::memcpy (copy.get(), &event, sizeof (Event));
            events.push_back (std::move (copy));
        }

        void addParamValue (uint32_t time, clap_id id, double value)
        {
            clap_event_param_value_t event {};
            // The header carries the size of the whole parameter-value event, the given frame
            // offset as its time, and zero flags.
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = id;
            // A value of -1 in note_id, port_index, channel and key makes the change apply to all
            // of them rather than to one note or channel.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = value;
            add (event);
        }

        void clear() { events.clear(); }

        const clap_input_events_t* get() const noexcept  { return &list; }

    private:
        std::vector<std::unique_ptr<unsigned char[]>> events;
        clap_input_events_t list {};
    };
}
