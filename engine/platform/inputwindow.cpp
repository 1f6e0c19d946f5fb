/*
 * Keeps the window's input manager pointer, set and read under one mutex and cleared when the
 * window is destroyed.
 */
#include "engine/platform/inputwindow.h"

InputWindow::InputWindow() : m_inputManager(nullptr) { }

InputWindow::~InputWindow()
{
    setInputManager(nullptr);
}

void InputWindow::setInputManager(inpManager* manager)
{
    MutexLock lock(m_mutex);
    m_inputManager = manager;
}

inpManager* InputWindow::inputManager()
{
    MutexLock lock(m_mutex);
    return m_inputManager;
}
