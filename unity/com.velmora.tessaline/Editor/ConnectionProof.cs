using System;
using System.Net;
using System.Net.Sockets;
using System.Security.Cryptography;
using System.Text;

namespace Velmora.Tessaline
{
    // Who proves to whom: the plugin answers a file the editor wrote, the editor one
    // the plugin wrote. The texts differ in their first line, so that neither side's
    // question can be handed to the other and its answer passed back as one's own.
    internal enum ConnectionProver { Plugin, Editor }

    // The same-user proof bound to one connection: an HMAC-SHA-256 keyed by the proof
    // file's bytes over the file's name and both ends of the connection, as the plugin
    // computes it. An answer relayed over another connection names other endpoints and
    // never matches. Endpoints are written "127.0.0.1:2245": dotted decimal, IPv4 only.
    internal static class ConnectionProof
    {
        public const string PluginLabel = "tessaline-proof-1";
        public const string EditorLabel = "tessaline-editor-proof-1";

        // "127.0.0.1:50312"; throws ArgumentException for anything but an IPv4 endpoint,
        // since the proof is defined over IPv4 loopback alone.
        public static string EndpointText(IPEndPoint endpoint)
        {
            if (endpoint == null || endpoint.AddressFamily != AddressFamily.InterNetwork)
                throw new ArgumentException("the proof is defined for IPv4 endpoints only");
            var b = endpoint.Address.GetAddressBytes();
            return b[0] + "." + b[1] + "." + b[2] + "." + b[3] + ":" + endpoint.Port;
        }

        // "<label>\n<file name>\n<client endpoint>\n<server endpoint>", no newline at the end.
        public static string Text(ConnectionProver prover, string fileName, string clientEndpoint, string serverEndpoint)
        {
            var label = prover == ConnectionProver.Plugin ? PluginLabel : EditorLabel;
            return label + "\n" + fileName + "\n" + clientEndpoint + "\n" + serverEndpoint;
        }

        // The answer as 64 lower-case hex digits.
        public static string Answer(ConnectionProver prover, byte[] fileBytes, string fileName, string clientEndpoint, string serverEndpoint)
        {
            var text = Encoding.UTF8.GetBytes(Text(prover, fileName, clientEndpoint, serverEndpoint));
            byte[] mac;
            using (var hmac = new HMACSHA256(fileBytes)) mac = hmac.ComputeHash(text);
            var sb = new StringBuilder(2 * mac.Length);
            foreach (var b in mac) sb.Append(b.ToString("x2"));
            return sb.ToString();
        }

        // The answer for one connection, seen from the editor: its local end is the client.
        public static string Answer(ConnectionProver prover, byte[] fileBytes, string fileName, IPEndPoint local, IPEndPoint remote)
        {
            return Answer(prover, fileBytes, fileName, EndpointText(local), EndpointText(remote));
        }

        // Equality that takes as long wherever the first difference is, so a prober
        // learns nothing from the time a refusal takes.
        public static bool Matches(string expected, string answer)
        {
            if (expected == null || answer == null || expected.Length != answer.Length) return false;
            int difference = 0;
            for (int i = 0; i < expected.Length; i++) difference |= expected[i] ^ answer[i];
            return difference == 0;
        }
    }
}
