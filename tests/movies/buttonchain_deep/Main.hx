// A display list 100,000 levels deep through buttons (ButtonChain).
class Main {
	static function main() {
		ButtonChain.run(100000);
	}
}
