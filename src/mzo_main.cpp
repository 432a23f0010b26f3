// Mzed 2: placeholder entry point until start-up and the loop land.
int main() {
    return 0;
}
