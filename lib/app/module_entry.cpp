// Entry point of the application module (filled by the engine work).
