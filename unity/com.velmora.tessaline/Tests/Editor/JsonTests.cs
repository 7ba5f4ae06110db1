using System;
using System.Collections.Generic;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class JsonTests
    {
        [TestCase("{\"action\": \"scripted\", \"state\": 3}", "{\"action\": \"scripted\", \"state\": 3}")]
        [TestCase("{\"a\":1,\"a\":2}", "{\"a\": 2}")]  // a member given twice keeps its last value, as the plugin reads it
        [TestCase("[1.5, -0.25, 1E+1, 12345678901234567890]", "[1.5, -0.25, 10, 1.2345678901234567E+19]")]
        [TestCase("\"\\u00e9\\ud83d\\ude00 \\\"q\\\" \\n\"", "\"\\u00e9\\ud83d\\ude00 \\\"q\\\" \\n\"")]
        [TestCase(" [true, false, null, {}, []] ", "[true, false, null, {}, []]")]
        public void ReadsAndWritesTheLinksTexts(string text, string written)
        {
            Assert.AreEqual(written, Json.Write(Json.Parse(text)));
        }

        [TestCase("")]
        [TestCase("{")]
        [TestCase("{\"a\" 1}")]
        [TestCase("[1,]")]
        [TestCase("\"open")]
        [TestCase("{} x")]
        [TestCase("tru")]
        [TestCase("01x")]
        [TestCase("\"bad \\q escape\"")]
        public void RefusesWhatIsNotJson(string text)
        {
            Assert.Throws<FormatException>(() => Json.Parse(text));
        }

        [Test]
        public void RefusesNestingDeepEnoughToExhaustTheStack()
        {
            Assert.Throws<FormatException>(() => Json.Parse(new string('[', 100000)));
        }

        [Test]
        public void ValuesHaveTheTypesTheRunnerReads()
        {
            var o = (Dictionary<string, object>)Json.Parse("{\"i\": 7, \"d\": 0.5, \"s\": \"x\", \"b\": true, \"l\": [1], \"o\": {\"k\": null}}");
            Assert.AreEqual(7L, o["i"]);
            Assert.AreEqual(0.5, o["d"]);
            Assert.AreEqual("x", o["s"]);
            Assert.AreEqual(true, o["b"]);
            Assert.IsTrue(o["l"] is List<object>);
            Assert.IsNull(((Dictionary<string, object>)o["o"])["k"]);
        }

        [TestCase("null", false)]
        [TestCase("false", false)]
        [TestCase("0", false)]
        [TestCase("0.0", false)]
        [TestCase("\"\"", false)]
        [TestCase("[]", false)]
        [TestCase("{}", false)]
        [TestCase("\"false\"", true)]
        [TestCase("\"0\"", true)]
        [TestCase("-1", true)]
        [TestCase("[0]", true)]
        public void TruthFollowsThePlugin(string text, bool truth)
        {
            Assert.AreEqual(truth, Json.Truthy(Json.Parse(text)));
        }
    }
}
