// Placeholder until the sound generator lands.
