#include "editor/PongGame.h"

// STUB: replaced by the game's implementation.
namespace vevodovaru
{
    PongGame::PongGame() = default;
    PongGame::~PongGame() = default;
    void PongGame::paint (juce::Graphics&) {}
    bool PongGame::keyPressed (const juce::KeyPress&) { return false; }
    void PongGame::resized() {}
    void PongGame::startGame() { playerScore = aiScore = 0; gameOver = false; serve (1); startTimer (10); }
    void PongGame::serve (int) {}
    void PongGame::timerCallback() {}
}
