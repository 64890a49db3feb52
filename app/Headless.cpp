// headless runner placeholder
