/*
 * Gives a plug-in a clap_output_events_t whose try_push records each core-space event it receives
 * in the public records vector, in push order. The struct's ctx points back at the object, so
 * copying is deleted. Parameter values keep their id, value, time and cookie, gestures keep their
 * id, and any other core event keeps only its type and time.
 */
#pragma once

#include <clap/clap.h>

#include <vector>

namespace vevodovaru::test
{
    // A host's output event list that keeps what the plug-in pushes (parameter values and
    // gestures in detail, other events by type only).
    class ClapOutputEventList
    {
    public:
        struct Record
        {
            uint16_t type = 0;
            clap_id paramId = CLAP_INVALID_ID;
            double value = 0.0;
            uint32_t time = 0;
            void* cookie = nullptr;
        };

        ClapOutputEventList()
        {
            list.ctx = this;
            list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header)
            {
                auto& self = *static_cast<ClapOutputEventList*> (l->ctx);

                // Refusing a null header or a non-core event space makes try_push return false,
                // and nothing is recorded.
                if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                    return false;

                Record record;
                record.type = header->type;
                record.time = header->time;

                // Detail is read only when the header's size covers the full event struct; a
                // shorter event is still recorded, with its type and time alone.
                if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
                {
                    const auto& event = *reinterpret_cast<const clap_event_param_value_t*> (header);
                    record.paramId = event.param_id;
                    record.value = event.value;
                    record.cookie = event.cookie;
                }
                else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
                         && header->size >= sizeof (clap_event_param_gesture_t))
                {
                    record.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (header)->param_id;
                }

                // Every accepted push is recorded, including core event types that carry no
                // detail.
                self.records.push_back (record);
                return true;
            };
        }

        // Copying would leave ctx pointing at the original object.
        ClapOutputEventList (const ClapOutputEventList&) = delete;
        ClapOutputEventList& operator= (const ClapOutputEventList&) = delete;

        const clap_output_events_t* get() const noexcept  { return &list; }

        // Public so tests can inspect, and clear, what the plug-in pushed.
        std::vector<Record> records;

    private:
        clap_output_events_t list {};
    };
}
