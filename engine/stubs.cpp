// Stand-ins for the parts that are not built yet; each goes when its real code arrives.
