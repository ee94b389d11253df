// Display lists 1,000 levels deep (DeepNesting): short enough for a collection before every
// allocation.
class Main {
	static function main() {
		DeepNesting.run(1000);
	}
}
