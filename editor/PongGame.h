#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vevodovaru
{
    // The hidden Pong game: the player's paddle follows the mouse, the computer's the ball, first
    // to 5 wins. Stepped by a 10 ms timer.
    class PongGame : public juce::Component,
                     private juce::Timer
    {
    public:
        PongGame();
        ~PongGame() override;

        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;

        // Both scores to 0, a serve toward the computer, the timer running.
        void startGame();
        // +1 toward the computer, -1 toward the player.
        void serve (int direction);

        std::function<void()> onClose;

        int playerScore = 0;
        int aiScore = 0;
        bool gameOver = false;

    private:
        void timerCallback() override;

        friend struct PongGameTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PongGame)
    };
}
