#include "engine/VevodoVaruProcessor.h"

// Host state: the parameter tree and the calibrated device's name as the framework's binary XML
// block, the same in both plug-in formats.
namespace vevodovaru
{
    void VevodoVaruProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        const auto state = parameters.copyState();
        std::unique_ptr<juce::XmlElement> xml (state.createXml());
        if (xml == nullptr)
            return;

        {
            const juce::ScopedLock lock (deviceNameLock);
            xml->setAttribute ("lastCalibratedDeviceName", lastCalibratedDeviceName);
        }
        copyXmlToBinary (*xml, destData);
    }

    void VevodoVaruProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        std::unique_ptr<juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));
        if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
            return;

        {
            const juce::ScopedLock lock (deviceNameLock);
            lastCalibratedDeviceName = xml->getStringAttribute ("lastCalibratedDeviceName");
        }
        auto tree = juce::ValueTree::fromXml (*xml);

        // A parameter the saved state does not mention keeps its current value. Framework
        // versions differ here (some reset it to its default), so the tree is completed first.
        for (auto* param : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                continue;

            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->getParameterID(), nullptr);
            child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            tree.appendChild (child, nullptr);
        }

        parameters.replaceState (tree);
    }
}
