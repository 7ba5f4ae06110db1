namespace Velmora.Tessaline
{
    // What the bridge needs of a link, so that it can be driven without sockets.
    internal interface ILink
    {
        bool TryReceive(out LinkEvent e);
        void Send(string text);
    }
}
