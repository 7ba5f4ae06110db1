using System;
using System.Net;
using System.Text;
using System.Threading;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class ConnectionProofTests
    {
        // The same vector is in the plugin's tests (tests/unit/crypto_proof_test.cpp):
        // both sides must write the same answer for the same connection.
        private static readonly byte[] k_Key = Encoding.ASCII.GetBytes("fedcba9876543210fedcba9876543210");
        private const string k_File = "0123456789abcdef0123456789abcdef";
        private const string k_Client = "127.0.0.1:50312";
        private const string k_Server = "127.0.0.1:2245";

        [Test]
        public void TheTextByteForByte()
        {
            Assert.AreEqual("tessaline-proof-1\n0123456789abcdef0123456789abcdef\n127.0.0.1:50312\n127.0.0.1:2245",
                ConnectionProof.Text(ConnectionProver.Plugin, k_File, k_Client, k_Server));
            Assert.AreEqual("tessaline-editor-proof-1\nf\nc\ns", ConnectionProof.Text(ConnectionProver.Editor, "f", "c", "s"));
        }

        [Test]
        public void TheSharedVector()
        {
            Assert.AreEqual("4c95ddcf637aeb9b46b5d14358d27bd97350b39abb87a13715455644a5ed11c6",
                ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File, k_Client, k_Server));
            Assert.AreEqual("b43fdc799247952fcdd27a4d439359efde4d9caf441cd635ae09a0129b593541",
                ConnectionProof.Answer(ConnectionProver.Editor, k_Key, k_File, k_Client, k_Server));
        }

        [Test]
        public void EndpointsAreIPv4Only()
        {
            Assert.AreEqual("127.0.0.1:2245", ConnectionProof.EndpointText(new IPEndPoint(IPAddress.Loopback, 2245)));
            Assert.AreEqual("127.0.0.2:0", ConnectionProof.EndpointText(new IPEndPoint(IPAddress.Parse("127.0.0.2"), 0)));
            Assert.Throws<ArgumentException>(() => ConnectionProof.EndpointText(new IPEndPoint(IPAddress.IPv6Loopback, 2245)));
            Assert.Throws<ArgumentException>(() => ConnectionProof.EndpointText(null));
        }

        // Seen from the editor, its own end is the client's: the answer for a live
        // connection is the one the server computes from the ends it sees.
        [Test]
        public void TheAnswerOfALiveConnectionUsesItsTwoEnds()
        {
            using (var server = new TestWebSocketServer())
            {
                var accepted = server.AcceptAsync();
                using (var ws = LoopbackWebSocket.ConnectAsync(server.Port, 1024, CancellationToken.None).Result)
                {
                    accepted.Wait();
                    var asServerSees = ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File,
                        ConnectionProof.EndpointText(server.ClientEndPoint), "127.0.0.1:" + server.Port);
                    Assert.AreEqual(asServerSees, ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File, ws.LocalEndPoint, ws.RemoteEndPoint));
                    Assert.AreNotEqual(asServerSees, ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File, ws.RemoteEndPoint, ws.LocalEndPoint));
                }
            }
        }

        [Test]
        public void OnlyTheSameAnswerMatches()
        {
            var right = ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File, k_Client, k_Server);
            Assert.IsTrue(ConnectionProof.Matches(right, right));
            Assert.IsFalse(ConnectionProof.Matches(right, right.ToUpperInvariant()));
            Assert.IsFalse(ConnectionProof.Matches(right, right.Substring(1)));
            Assert.IsFalse(ConnectionProof.Matches(right, null));
            Assert.IsFalse(ConnectionProof.Matches(right, ConnectionProof.Answer(ConnectionProver.Plugin, k_Key, k_File, "127.0.0.2:50312", k_Server)));
        }
    }
}
