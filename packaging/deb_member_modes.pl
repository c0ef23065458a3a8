#!/usr/bin/perl
# deb_member_modes.pl DEB...: gives every member of each Debian package (an ar archive of
# debian-binary, control.tar.* and data.tar.*) the mode 0644, as dpkg-deb writes them. cpack
# writes them with the umask of the build, so a build under umask 002 differed from one under 022
# in those bytes alone. Run by cpack after it made the packages; dies with a message on a file
# that is no ar archive.
use strict;
use warnings;

for my $path (@ARGV) {
    open(my $f, '+<:raw', $path) or die "$path: $!\n";
    my $magic = '';
    read($f, $magic, 8);
    $magic eq "!<arch>\n" or die "$path: no ar archive\n";
    my $pos = 8;
    # A member's header is 60 bytes: name 16, time 12, owner 6, group 6, mode 8 (octal), size 10,
    # then "`\n"; its data follows, padded to an even length.
    my $header = '';
    while ((read($f, $header, 60) // 0) == 60) {
        substr($header, 58, 2) eq "`\n" or die "$path: no member header at byte $pos\n";
        my $size = substr($header, 48, 10);
        $size =~ /^\s*(\d+)\s*$/ or die "$path: a member's size is '$size'\n";
        seek($f, $pos + 40, 0) or die "$path: $!\n";
        print $f sprintf('%-8s', '100644') or die "$path: $!\n";
        $pos += 60 + $1 + ($1 % 2);
        seek($f, $pos, 0) or die "$path: $!\n";
    }
    close($f) or die "$path: $!\n";
}
