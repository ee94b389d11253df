// Array methods, holes, default and numeric sorts.
class Main {
	static function main() {
		var a = [3, 1, 2];
		Out.p(a);
		a.push(4);
		Out.p(a.length);
		Out.p(a.pop());
		a.sort(function(x, y) return x - y);
		Out.p(a);
		a.reverse();
		Out.p(a);
		Out.p(a.join("-"));
		Out.p(a.indexOf(2));
		a.unshift(9);
		Out.p(a);
		Out.p(a.shift());
		Out.p(a.slice(1));
		Out.p(a.concat([7, 8]));

		var s = [1, 2, 3, 4, 5];
		var removed = s.splice(1, 2);
		Out.p(removed);
		Out.p(s);

		var holes:Array<Int> = [];
		holes[5] = 1;
		Out.p(holes.length);
		Out.p(holes);

		var words:Dynamic = ["b", "a", "C"];
		words.sort();
		Out.p(words);
		var nums:Dynamic = [10, 9, 1];
		nums.sort();
		Out.p(nums);
		nums.sort(16);
		Out.p(nums);
		nums.sort(16 | 2);
		Out.p(nums);

		var nested:Dynamic = [1, [2, 3], null];
		Out.p(nested);
		Out.p(nested.length);
		var sized:Dynamic = untyped __new__(Array, 3);
		Out.p(sized.length);
	}
}
