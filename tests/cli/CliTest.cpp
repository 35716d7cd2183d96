// Exits at once with status 0 and runs no tests.
int main() {}
