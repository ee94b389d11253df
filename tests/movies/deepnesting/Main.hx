// Display lists 10,000 levels deep (DeepNesting), played without a collection before every
// allocation; deepnesting_short goes 1,000 levels deep in both modes.
class Main {
	static function main() {
		DeepNesting.run(10000);
	}
}
