// A display list 10,000 levels deep through buttons (ButtonChain).
class Main {
	static function main() {
		ButtonChain.run(10000);
	}
}
